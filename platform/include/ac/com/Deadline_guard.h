#pragma once
// Measures a bracketed call on the steady clock; when the call took longer
// than `limit` milliseconds, `on_overrun` receives the elapsed milliseconds.
// It never interrupts the call. Threading: one thread.

#include <chrono>
#include <functional>

namespace ac {
namespace com {

class Deadline_guard {
public:
    Deadline_guard(unsigned long limit_ms, std::function<void(unsigned long)> on_overrun)
        : m_limit(limit_ms), m_on_overrun(std::move(on_overrun)), m_start(std::chrono::steady_clock::now()) {}
    ~Deadline_guard() { end(); }
    Deadline_guard(const Deadline_guard&) = delete;
    Deadline_guard& operator=(const Deadline_guard&) = delete;

    /// Ends the measurement; the overrun function runs at most once.
    void end() noexcept {
        if (m_ended) return;
        m_ended = true;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
        auto ms = static_cast<unsigned long>(elapsed.count());
        if (ms > m_limit && m_on_overrun) {
            try {
                m_on_overrun(ms);
            } catch (...) {
            }
        }
    }

private:
    unsigned long m_limit;
    std::function<void(unsigned long)> m_on_overrun;
    std::chrono::steady_clock::time_point m_start;
    bool m_ended = false;
};

}  // namespace com
}  // namespace ac
