/*
 * Keeps one shared frame under a mutex and compares two response objects by their JSON content,
 * leaving out the timestamp member. Objects are walked member by member, arrays element by
 * element, and each pair of values must hold the same stored type, so 1 and 1.0 count as
 * different.
 */
#include "SubscriptionHandling/SharedBaseline.h"

#include <utility>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

namespace Nubo {
namespace Service {

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Declared ahead because the object and array walks recurse through it for nested values.
bool sameValue(const Poco::Dynamic::Var& a, const Poco::Dynamic::Var& b);

/// Members in writing order, then each value; `skipped` names a member
/// whose values are not compared.
bool sameObject(const Object& a, const Object& b, const std::string* skipped = nullptr) {
    if (&a == &b) return true;
    // A differing escape setting also makes them unequal, since the two would not write the same
    // text.
    if (a.size() != b.size() || a.getEscapeUnicode() != b.getEscapeUnicode()) return false;
    // With equal name lists the two iterators step through the same members together, so `ib`
    // needs no lookup by name.
    if (a.getNames() != b.getNames()) return false;
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
        // The skipped member still counts in the size and the name list; only its value is passed
        // over.
        if (skipped != nullptr && ia->first == *skipped) continue;
        if (!sameValue(ia->second, ib->second)) return false;
    }
    return true;
}

// Fixes the skipped member at none, so the walk fits the two-argument compare that `samePointee`
// calls.
bool sameMembers(const Object& a, const Object& b) { return sameObject(a, b); }

bool sameArray(const Array& a, const Array& b) {
    if (&a == &b) return true;
    if (a.size() != b.size() || a.getEscapeUnicode() != b.getEscapeUnicode()) return false;
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
        if (!sameValue(*ia, *ib)) return false;
    }
    return true;
}

template <class T, class Compare>
bool samePointee(const Poco::Dynamic::Var& a, const Poco::Dynamic::Var& b, Compare compare) {
    const Poco::SharedPtr<T>& pa = a.extract<Poco::SharedPtr<T>>();
    const Poco::SharedPtr<T>& pb = b.extract<Poco::SharedPtr<T>>();
    // Two empty pointers, or one shared object, are equal; exactly one empty pointer makes them
    // different.
    if (pa.get() == pb.get()) return true;
    return !pa.isNull() && !pb.isNull() && compare(*pa, *pb);
}

/// Same type and same content: a value read as another type (an integer
/// as a text, 1 as 1.0) may be written or compared differently.
bool sameValue(const Poco::Dynamic::Var& a, const Poco::Dynamic::Var& b) {
    const std::type_info& type = a.type();
    if (type != b.type()) return false;
    if (a.isEmpty()) return b.isEmpty();
    if (type == typeid(Object::Ptr)) return samePointee<Object>(a, b, sameMembers);
    if (type == typeid(Array::Ptr)) return samePointee<Array>(a, b, sameArray);
    if (type == typeid(Object)) return sameObject(a.extract<Object>(), b.extract<Object>());
    if (type == typeid(Array)) return sameArray(a.extract<Array>(), b.extract<Array>());
    return a == b;
}

}  // namespace

SharedBaseline::Frame SharedBaseline::get() const {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_frame;
}

void SharedBaseline::keep(const Frame& frame) {
    Frame before;
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // Same frame as kept: nothing changes.
    if (m_frame.get() == frame.get()) return;
    // `before` is declared ahead of the lock, so the lock is released first and the old frame is
    // freed only after, outside the mutex.
    before = std::move(m_frame);
    m_frame = frame;
}

bool SharedBaseline::sameButTimestamp(const Nubo::Command::WebSocketResponseObject& a,
                                      const Nubo::Command::WebSocketResponseObject& b) {
    if (a.isValid() != b.isValid()) return false;
    const Poco::SharedPtr<Object> members = a.getObject();
    const Poco::SharedPtr<Object> others = b.getObject();
    // One side without an object is different; both without one are equal.
    if (members.isNull() || others.isNull()) return members.get() == others.get();
    try {
        return sameObject(*members, *others, &Nubo::Command::ResponseObject::FIELD_TIMESTAMP);
    } catch (const Poco::Exception&) {
        // A value that cannot be compared is taken as different.
        return false;
    }
}

}  // namespace Service
}  // namespace Nubo
