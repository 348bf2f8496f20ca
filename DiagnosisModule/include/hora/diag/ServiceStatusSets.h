#pragma once
// The three sets of the services and methods that are currently missing,
// erroneous or implausible, kept by the diagnosis module and copied to the
// data identifiers 1186, 1187 and 1188.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zd/ServiceEvents.h"

namespace hora {
namespace diag {

/// An ordered set of whole events, at most one per key, in the order in
/// which the keys entered. `Traits` gives the key comparison and whether an
/// event's status means "in the set". Plain value; no lock (the module
/// changes its sets on its own thread only).
template <class Event, class Traits>
class EventStatusSet {
public:
    /// Applies `event`: an active status adds its key (an entry already
    /// there keeps its first event), any other status removes it. Returns
    /// whether the set changed.
    bool apply(const Event& event) {
        const bool active = Traits::isActive(event);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!Traits::sameKey(*it, event)) continue;
            if (active) return false;
            entries_.erase(it);
            return true;
        }
        if (!active) return false;
        entries_.push_back(event);
        return true;
    }

    /// False when the set was already empty.
    bool clear() {
        if (entries_.empty()) return false;
        entries_.clear();
        return true;
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }
    const std::vector<Event>& getEntries() const { return entries_; }

protected:
    void reserve(std::size_t count) { entries_.reserve(count); }

private:
    std::vector<Event> entries_;
};

struct TimeoutSetTraits {
    static bool sameKey(const zd::ServiceTimeoutEvent& a, const zd::ServiceTimeoutEvent& b) {
        return a.serviceId == b.serviceId;
    }
    static bool isActive(const zd::ServiceTimeoutEvent& e);
};

template <class Event>
struct MethodSetKey {
    static bool sameKey(const Event& a, const Event& b) {
        return a.serviceId == b.serviceId && a.methodId == b.methodId;
    }
};

struct ErrorSetTraits : MethodSetKey<zd::ServiceErrorEvent> {
    static bool isActive(const zd::ServiceErrorEvent& e);
};

struct ImplausibleSetTraits : MethodSetKey<zd::ServiceImplausibleEvent> {
    static bool isActive(const zd::ServiceImplausibleEvent& e);
};

/// The missing services (key: service identifier); room for 50 from the start.
class ServiceTimeoutStatus : public EventStatusSet<zd::ServiceTimeoutEvent, TimeoutSetTraits> {
public:
    using Element = zd::ServiceTimeoutEvent;
    ServiceTimeoutStatus() { reserve(50); }
    bool setServiceTimeoutStatus(const zd::ServiceTimeoutEvent& event) { return apply(event); }
    std::uint32_t getMissingServicesCount() const { return size(); }
    /// True for the initial and the general time-out.
    static bool mapTimeoutToMissingStatus(zd::ServiceTimeout timeout);
};

/// The methods whose last status was ERROR (key: service and method identifier).
class ServiceErrorStatus : public EventStatusSet<zd::ServiceErrorEvent, ErrorSetTraits> {
public:
    using Element = zd::ServiceErrorEvent;
    bool setServiceErrorStatus(const zd::ServiceErrorEvent& event) { return apply(event); }
    std::uint32_t getErrorServiceMethodsCount() const { return size(); }
    static bool isErrorActive(zd::ServiceErrorStatus status);
};

/// The methods whose last status was IMPLAUSIBLE (key: service and method identifier).
class ServiceImplausibleStatus : public EventStatusSet<zd::ServiceImplausibleEvent, ImplausibleSetTraits> {
public:
    using Element = zd::ServiceImplausibleEvent;
    bool setServiceImplausibleStatus(const zd::ServiceImplausibleEvent& event) { return apply(event); }
    std::uint32_t getImplausibleServiceMethodsCount() const { return size(); }
    static bool isImplausibleActive(zd::ServiceImplausibleStatus status);
};

}  // namespace diag
}  // namespace hora
