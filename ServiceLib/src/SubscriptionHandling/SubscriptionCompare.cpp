// Change detection of subscriptions: whether a client would learn anything
// new from a frame. Top-level members of an element are compared exactly;
// nested objects only by "id", "uri" and "name"; list entries only by "id".

#include <Poco/Exception.h>

#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

namespace {

// Key that list entries are compared by in isEqualDataList; it is checked with has() first, so an
// entry lacking it on both sides passes.
const std::string KEY_ID = "id";
// Members that decide the equality of a nested object: only those present in the older object are
// checked, so other members may differ freely.
const std::string IDENTITY_KEYS[] = {"id", "uri", "name"};

/// The value as a shared JSON array or object, held either way a parser or
/// a builder leaves it.
template <class T>
bool asJson(const Poco::Dynamic::Var& value, Poco::SharedPtr<T>& out) {
    // A parsed value may already be a shared pointer; a value held as the plain type is copied
    // into a new shared one, so callers get one shape either way.
    if (value.type() == typeid(Poco::SharedPtr<T>)) {
        out = value.extract<Poco::SharedPtr<T>>();
        return true;
    }
    if (value.type() == typeid(T)) {
        out = new T(value.extract<T>());
        return true;
    }
    return false;
}

/// Both frames present and with the same "paging" text.
bool framesComparable(const FramePtr& last, const FramePtr& next, const char* caller) {
    // A missing frame makes the pair unequal, and so does differing paging text, so a different
    // page always counts as a change.
    if (last.isNull() || next.isNull()) return false;
    const bool samePaging = last->getPagingString() == next->getPagingString();
    SERVICE_LOG(8, std::string(caller) + "::bPagingObjectSame: " + (samePaging ? "true" : "false"));
    return samePaging;
}

}  // namespace

bool SubscriptionObject::isEqualData(const FramePtr& last, const FramePtr& next) {
    if (!framesComparable(last, next, "isEqualData")) return false;
    Poco::JSON::Object::Ptr lastObject = last->getDataAsJsonObject();
    // The older frame's shape picks the branch: if it holds an object and the newer one does not,
    // the Ptr overload sees one null side and returns false.
    if (!lastObject.isNull()) return firstLevelCompare(lastObject, next->getDataAsJsonObject(), 0);
    return firstLevelCompare(last->getDataAsJsonArray(), next->getDataAsJsonArray(), 0);
}

bool SubscriptionObject::isEqualDataList(const FramePtr& last, const FramePtr& next) {
    // Unlike isEqualData, two missing frames count as equal here.
    if (last.isNull() && next.isNull()) return true;
    if (!framesComparable(last, next, "isEqualDataList")) return false;
    Poco::JSON::Array::Ptr a = last->getDataAsJsonArray();
    Poco::JSON::Array::Ptr b = next->getDataAsJsonArray();
    if (a.isNull() || b.isNull() || a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
        // extract throws if an entry is not held as a shared object, so every entry must be an
        // object or a null object pointer.
        Poco::JSON::Object::Ptr left = a->get(static_cast<unsigned int>(i)).extract<Poco::JSON::Object::Ptr>();
        Poco::JSON::Object::Ptr right = b->get(static_cast<unsigned int>(i)).extract<Poco::JSON::Object::Ptr>();
        if (left.isNull() && right.isNull()) continue;
        if (left.isNull() || right.isNull()) return false;
        const bool leftHas = left->has(KEY_ID);
        if (leftHas != right->has(KEY_ID)) return false;
        // Ids compare as text, so 5 and "5" are equal; every other member may change without the
        // lists differing.
        if (leftHas && left->get(KEY_ID).toString() != right->get(KEY_ID).toString()) return false;
    }
    return true;
}

bool SubscriptionObject::firstLevelCompare(const Poco::JSON::Object& a, const Poco::JSON::Object& b, unsigned char level) {
    // Only the top level needs equal sizes; at deeper levels the newer object may gain or lose
    // members.
    if (level == 0 && a.size() != b.size()) return false;
    if (a.size() == 0) return true;
    if (level > 0) {
        for (const std::string& key : IDENTITY_KEYS) {
            // Example: {"id":5,"x":1} against {"id":5,"x":2} is equal here, while {"id":5} against
            // {"id":6} is not.
            if (a.has(key) && a.get(key) != b.get(key)) return false;
        }
        return true;
    }
    auto left = a.begin();
    auto right = b.begin();
    // Members are paired by position, so both objects must yield the same keys in the same order;
    // the size check above makes the loop cover all of them.
    for (; left != a.end() && right != b.end(); ++left, ++right) {
        if (left->first != right->first) return false;
        Poco::JSON::Array::Ptr leftArray, rightArray;
        Poco::JSON::Object::Ptr leftObject, rightObject;
        // Nested arrays and objects drop to level 1, where objects are checked only by their
        // identity keys.
        if (asJson(left->second, leftArray)) {
            if (!asJson(right->second, rightArray) || !firstLevelCompare(leftArray, rightArray, 1)) return false;
        } else if (asJson(left->second, leftObject)) {
            if (!asJson(right->second, rightObject) || !firstLevelCompare(leftObject, rightObject, 1)) return false;
        } else if (left->second != right->second) {
            return false;
        }
    }
    return true;
}

bool SubscriptionObject::firstLevelCompare(const Poco::JSON::Array& a, const Poco::JSON::Array& b, unsigned char level) {
    if (a.size() != b.size()) return false;
    for (unsigned int i = 0; i < a.size(); ++i) {
        // Objects in an array keep the array's level, so a top-level data array has each of its
        // objects compared fully, as at level 0.
        if (a.isObject(i)) {
            if (!b.isObject(i) || !firstLevelCompare(a.getObject(i), b.getObject(i), level)) return false;
            continue;
        }
        const Poco::Dynamic::Var left = a.get(i);
        const Poco::Dynamic::Var right = b.get(i);
        // Only a nested array held as a shared pointer recurses, one level deeper; any other value
        // uses plain Var comparison.
        if (left.type() == typeid(Poco::JSON::Array::Ptr)) {
            if (right.type() != typeid(Poco::JSON::Array::Ptr)) return false;
            if (!firstLevelCompare(left.extract<Poco::JSON::Array::Ptr>(), right.extract<Poco::JSON::Array::Ptr>(),
                                   static_cast<unsigned char>(level + 1))) {
                return false;
            }
        } else if (left != right) {
            return false;
        }
    }
    return true;
}

bool SubscriptionObject::firstLevelCompare(const Poco::JSON::Object::Ptr& a, const Poco::JSON::Object::Ptr& b,
                                           unsigned char level) {
    // Two null pointers are equal; exactly one null pointer is a difference.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return firstLevelCompare(*a, *b, level);
}

bool SubscriptionObject::firstLevelCompare(const Poco::JSON::Array::Ptr& a, const Poco::JSON::Array::Ptr& b,
                                           unsigned char level) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return firstLevelCompare(*a, *b, level);
}

}  // namespace Service
}  // namespace Nubo
