#pragma once
// One accepted WebSocket subscription: its request, its connection, where it
// loads its data from, and the frame it last sent.

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include <Poco/Clock.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>

#include "SubscriptionHandling/AutoSubscribeTies.h"
#include "SubscriptionHandling/ISubscriptionDataSource.h"
#include "Nubo/Net/WebSocketProxy.h"
#include "SubscriptionHandling/GroupFrame.h"
#include "SubscriptionHandling/SharedBaseline.h"
#include "SubscriptionHandling/SubscriptionRequest.h"

namespace Nubo {
namespace Service {

class SubscriptionUpdater;
class SubscriptionSurveillance;

using FramePtr = Poco::SharedPtr<Nubo::Command::WebSocketResponseObject>;

/// The common part of on-change and periodic subscriptions.
///
/// Threading: called from the WebSocket worker, the thread that changed the
/// data and the subscription updater. The recursive mutex serialises
/// `send`, `sendInitialUpdate`, `setScheduler`, `schedule` and the getters;
/// `loadNotificationData` runs without it, since the data source may wait for
/// the database worker. Lock order: this mutex, then the updater's.
class SubscriptionObject : public SubscriptionRequest {
public:
    using DataCompare = bool (*)(const FramePtr& last, const FramePtr& next);

    /// A periodic subscription when the request has a non-zero "interval",
    /// else an on-change subscription (watched by `surveillance` when given).
    static Poco::SharedPtr<SubscriptionObject> Create(const Nubo::Net::WebSocketProxy& connection,
                                                      const Nubo::Command::WebSocketRequestObject& request,
                                                      const std::shared_ptr<SubscriptionSurveillance>& surveillance =
                                                          nullptr);

    /// Throws `Poco::NullPointerException` for a connection without a socket
    /// and `Poco::BugcheckException` for a request without a frame object.
    SubscriptionObject(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::WebSocketRequestObject& request);
    ~SubscriptionObject() override;

    /// The frame built for this subscription from a change: `data` (the
    /// frame another member of the group built, see `frameFromGroup`), its
    /// own load, or empty when it built none (it loads later, or may not
    /// send now). Frames handed along a group are never changed afterwards.
    virtual FramePtr subscribedDataChanged(const FramePtr& data) = 0;
    /// Milliseconds the updater may sleep before the next attempt.
    virtual unsigned int getIdleTime() const = 0;
    /// True when no further attempt is needed.
    virtual bool tryToSendUpdate() = 0;
    virtual bool canSendNow() const = 0;
    virtual void handleNewScheduler() const = 0;
    /// How often it may send (microseconds): its interval, or its update
    /// limit; 0 when it has neither. The updater ranks by it what has come
    /// due.
    virtual Poco::Int64 pace() const { return 0; }

    bool isInitialized() const;
    FramePtr getLastNotificationData() const;
    Poco::Clock getLastUpdate() const;
    void setScheduler(SubscriptionUpdater* scheduler);
    /// Hands this subscription to its scheduler (warning when there is none).
    void schedule() const;
    /// True while the scheduler holds this subscription in its queue, where
    /// a running thread will attempt it; false from the moment a pass takes
    /// it for an attempt until it is queued again, and while no thread serves
    /// the queue (one that ended, or could not be started): true again from
    /// the moment a thread is started that serves it.
    bool isQueuedAtUpdater() const { return m_queuedAtUpdater.load(); }

    /// Joins `member` when it is a subscription of the same event text
    /// (same URI): takes over its parsed request and the baseline its
    /// members keep once; false, and nothing changed, otherwise. Only before
    /// this subscription is seen by another thread. Virtual so that the
    /// members a new subscription is compared with can be counted.
    virtual bool shareEventWith(const SubscriptionObject& member);
    /// The frame of its group's latest change. Each subscription has one of
    /// its own until the list that stores it makes it a member of a group
    /// (`joinGroup`), which is done before any walk of the group reaches it.
    GroupFrame& groupFrame() const { return *m_groupFrame; }
    const std::shared_ptr<GroupFrame>& sharedGroupFrame() const { return m_groupFrame; }
    void joinGroup(const std::shared_ptr<GroupFrame>& frame) { m_groupFrame = frame; }

    void setDataSource(ISubscriptionDataSource* source);
    ISubscriptionDataSource* getDataSource() const;
    const Nubo::Net::WebSocketProxy& getConnection() const { return m_connection; }
    /// Its ties as an automatic subscription, or as an element subscription
    /// that automatic subscriptions keep (synchronised on its own).
    AutoSubscribeTies& autoSubscribeTies() const { return m_autoSubscribeTies; }

    /// A "data" frame of this subscription's event, filled by the data
    /// source; empty without a data source.
    FramePtr loadNotificationData() const;
    /// Drops the "paging" member of a single page the client did not ask for.
    void checkPagingObject(FramePtr& frame) const;
    /// Writes a non-empty frame; records it as the baseline only when it was
    /// written. The frame is not changed. Nothing is written once silenced.
    bool send(FramePtr frame);
    /// From now on the subscription writes no frame of its own (`send`,
    /// `sendInitialUpdate`): called when it is removed, before its client is
    /// told so, since a change or its first data may be on the way on
    /// another thread.
    void silence();
    bool isSilenced() const;
    /// Writes the frame to the subscription's connection; false when the
    /// write failed (logged, never thrown).
    static bool transmitUpdate(const SubscriptionObject& subscription, const Nubo::Command::WebSocketResponseObject& frame);

    /// Loads and sends the first frame unless that was done already.
    void initialUpdate();
    /// Sends the first frame. Once sent, the baseline kept is the one its
    /// members of the same event keep when that reads the same but for its
    /// time stamp, else the frame itself.
    void sendInitialUpdate(FramePtr frame);
    /// Loads the data and records (frame, whether it is an error frame).
    void checkForValidSubscription(std::map<FramePtr, bool>& results);

    static bool isEqualData(const FramePtr& last, const FramePtr& next);
    static bool isEqualDataList(const FramePtr& last, const FramePtr& next);
    static bool firstLevelCompare(const Poco::JSON::Object& a, const Poco::JSON::Object& b, unsigned char level);
    static bool firstLevelCompare(const Poco::JSON::Array& a, const Poco::JSON::Array& b, unsigned char level);
    static bool firstLevelCompare(const Poco::JSON::Object::Ptr& a, const Poco::JSON::Object::Ptr& b,
                                  unsigned char level);
    static bool firstLevelCompare(const Poco::JSON::Array::Ptr& a, const Poco::JSON::Array::Ptr& b, unsigned char level);

protected:
    /// Queues the text on the connection; throws when that fails.
    virtual void writeFrame(const std::string& text) const;
    /// What this subscription sends for the non-empty frame `data` that
    /// another member of its group built: `data` itself, shared, when its
    /// "event" is this subscription's event text and it carries a
    /// "timestamp" (a copy would read the same), else a copy of it with
    /// this subscription's event (and a "timestamp" when it had none).
    FramePtr frameFromGroup(const FramePtr& data) const;
    /// The share the updater keeps of this subscription: empty when it is
    /// not registered there (removed, or not yet added).
    Poco::SharedPtr<SubscriptionObject> registeredShare() const;
    /// Hands `work` to where the data live (the data source's
    /// `runWhereDataLive`; without a data source it runs here) and returns
    /// without waiting for it; `self`, a share of this subscription, keeps
    /// it until then. `work` is called exactly once: with true where it
    /// runs, or with false when it never will, also when the hand-over
    /// failed on the way (then wherever the work is dropped, nothing
    /// thrown). The caller holds no lock that `work` takes.
    void handOver(const Poco::SharedPtr<SubscriptionObject>& self, std::function<void(bool runs)> work) const;

    mutable Poco::Mutex m_mutex;
    SubscriptionUpdater* m_scheduler = nullptr;

private:
    friend class SubscriptionUpdater;

    /// Logs and writes; false when the write failed (logged, never thrown).
    bool transmitText(const std::string& text) const;
    /// Writes the non-empty `frame`; once written, `baseline` (the frame or
    /// one that reads the same but for its time stamp) becomes the last
    /// notification data, also for the members of the same event.
    bool transmitKeeping(const FramePtr& frame, const FramePtr& baseline);

    Nubo::Net::WebSocketProxy m_connection;
    mutable AutoSubscribeTies m_autoSubscribeTies;
    ISubscriptionDataSource* m_dataSource = nullptr;
    Poco::Clock m_lastUpdate;
    FramePtr m_lastNotificationData;
    std::shared_ptr<SharedBaseline> m_sharedBaseline;
    std::shared_ptr<GroupFrame> m_groupFrame;
    bool m_initialized = false;
    bool m_silenced = false;
    bool m_pagingNotRequested = true;
    /// Written only by the updater, under its mutex, so that a subscription
    /// can read it under its own mutex without taking the updater's.
    mutable std::atomic<bool> m_queuedAtUpdater{false};
};

using SubscriptionObjectPtr = Poco::SharedPtr<SubscriptionObject>;

}  // namespace Service
}  // namespace Nubo
