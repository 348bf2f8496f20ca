/*
 * Runs posted tasks one at a time on its own thread, in posting order. stop lets queued tasks
 * finish, then joins.
 */
#include "serial_executor.h"

#include <exception>

#include "ara/log/logging.h"

namespace ac {
namespace com {
namespace runtime {

// m_thread is declared last, so the queue, mutex and flag are initialized before loop starts.
Serial_executor::Serial_executor(std::string name) : m_name(std::move(name)), m_thread([this] { loop(); }) {}

Serial_executor::~Serial_executor() { stop(); }

bool Serial_executor::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped) return false;
        m_queue.push_back(std::move(task));
    }
    m_cv.notify_one();
    return true;
}

void Serial_executor::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_cv.notify_all();
    // Stopping from the executor's own thread skips the join, which could never finish.
    if (m_thread.joinable() && !running_in_this_thread()) m_thread.join();
}

void Serial_executor::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopped || !m_queue.empty(); });
            // Returns only once stopped with an empty queue, so tasks queued before stop still
            // run.
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            ara::log::CreateLogger("ACOM", "communication runtime").LogError()
                << "Exception on runtime " << m_name << " thread: " << e.what();
        } catch (...) {
            ara::log::CreateLogger("ACOM", "communication runtime").LogError()
                << "Unknown exception on runtime " << m_name << " thread";
        }
    }
}

}  // namespace runtime
}  // namespace com
}  // namespace ac
