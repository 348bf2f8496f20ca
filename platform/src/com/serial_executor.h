#pragma once
// One runtime thread with a FIFO of tasks. `stop` runs what is queued, then
// joins; later posts are dropped. Exceptions of tasks are logged and swallowed.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ac {
namespace com {
namespace runtime {

class Serial_executor {
public:
    explicit Serial_executor(std::string name);
    ~Serial_executor();
    Serial_executor(const Serial_executor&) = delete;
    Serial_executor& operator=(const Serial_executor&) = delete;

    bool post(std::function<void()> task);
    void stop();
    bool running_in_this_thread() const noexcept { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stopped = false;
    std::thread m_thread;
};

}  // namespace runtime
}  // namespace com
}  // namespace ac
