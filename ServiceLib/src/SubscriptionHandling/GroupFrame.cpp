#include "SubscriptionHandling/GroupFrame.h"

#include <utility>

#include <Poco/Clock.h>

namespace Nubo {
namespace Service {

GroupFrame::Change::Change(GroupFrame& frame) : m_frame(frame), m_number(frame.begin()) {}

GroupFrame::Change::~Change() {
    if (!m_ended) m_frame.end(m_number, Frame());
}

void GroupFrame::Change::end(const Frame& frame) {
    m_ended = true;
    m_frame.end(m_number, frame);
}

std::uint64_t GroupFrame::begin() {
    // The frame of the change before goes after the lock: its last share
    // may free a whole JSON tree.
    Frame before;
    const Poco::Int64 now = Poco::Clock().raw();
    std::lock_guard<std::mutex> lock(m_mutex);
    before = std::move(m_frame);
    m_underWay = true;
    if (m_lastBegin != 0) m_nextExpected = now + (now - m_lastBegin);
    m_lastBegin = now;
    return ++m_change;
}

void GroupFrame::end(std::uint64_t change, const Frame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (change != m_change) return;
    m_underWay = false;
    if (!frame.isNull()) m_frame = frame;
}

Poco::Int64 GroupFrame::note() {
    Frame before;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_underWay) return m_nextExpected;
    // Told of a change that no walk announced: whatever is kept may predate
    // it.
    before = std::move(m_frame);
    ++m_change;
    return 0;
}

GroupFrame::Frame GroupFrame::latest(std::uint64_t& change) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    change = m_change;
    return m_frame;
}

void GroupFrame::offer(std::uint64_t change, const Frame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (change == m_change && m_frame.isNull()) m_frame = frame;
}

}  // namespace Service
}  // namespace Nubo
