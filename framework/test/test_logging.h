/*
 * Provides two logging helpers for tests. makeLogger sets up process logging through
 * LoggerBase::initLogging and then returns a platform ARALogger for a context. RecordingLogger is
 * an in-memory LoggerBase that keeps each enabled record, so a test can check what the code under
 * test logged. One mutex guards its record list, and a condition variable is notified on each
 * append, so a test thread can block in waitFor until another thread logs a given text.
 */
#pragma once
// Process-wide logging set-up shared by the framework tests.

#include <atomic>
#include <memory>
#include <string>

#include "zd/log/ARALogger.h"
#include "zd/log/LoggerBase.h"

namespace zd {
namespace testing {

/// Sets up logging as the application does; harmless when already done.
inline void ensureLogging() { zd::log::LoggerBase::initLogging("HORA", "HORA", zd::log::LogLevel::INFO); }

/// A platform logger of `context`, with logging set up first.
inline std::shared_ptr<zd::log::LoggerBase> makeLogger(const std::string& context) {
    // initLogging runs before the logger is built, so every logger made here is created after
    // process logging is set up.
    ensureLogging();
    return std::make_shared<zd::log::ARALogger>(context);
}

}  // namespace testing
}  // namespace zd

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace zd {
namespace testing {

/// Keeps every logged record; all levels enabled unless limited.
class RecordingLogger : public zd::log::LoggerBase {
public:
    struct Record {
        zd::log::LogLevel level;
        std::string text;
    };

    explicit RecordingLogger(zd::log::LogLevel level = zd::log::LogLevel::VERBOSE) : level_(level) {}

    // Levels compare by enum order. A record passes when its level is not OFF and compares no
    // greater than the limit from the constructor or setLogLevel.
    bool isLogEnabled(zd::log::LogLevel level) override { return level != zd::log::LogLevel::OFF && level <= level_; }
    zd::log::LogStream getLogStream(zd::log::LogLevel level) override { return zd::log::LogStream(this, level); }
    void setLogLevel(zd::log::LogLevel level) override { level_ = level; }
    void log(zd::log::LogLevel level, const std::string& text) override {
        // Disabled levels are dropped before the lock is taken, so filtered calls never contend on
        // mutex_.
        if (!isLogEnabled(level)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back({level, text});
        }
        // The notify runs after the lock scope ends, so a woken waiter can take mutex_ at once.
        changed_.notify_all();
    }
    void fatal(const std::string& text) override { log(zd::log::LogLevel::FATAL, text); }
    void error(const std::string& text) override { log(zd::log::LogLevel::ERROR, text); }
    void warning(const std::string& text) override { log(zd::log::LogLevel::WARN, text); }
    void info(const std::string& text) override { log(zd::log::LogLevel::INFO, text); }
    void debug(const std::string& text) override { log(zd::log::LogLevel::DEBUG, text); }
    void verbose(const std::string& text) override { log(zd::log::LogLevel::VERBOSE, text); }

    // Returns a copy taken under the lock, so callers can iterate while other threads keep
    // logging; texts and contains each work on one such snapshot.
    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : records()) out.push_back(r.text);
        return out;
    }
    bool contains(const std::string& text) const {
        for (const auto& r : records())
            if (r.text == text) return true;
        return false;
    }

    /// Waits, at most `timeout`, until a record with exactly `text` exists.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before any sleep, so a text logged before the call is found at
        // once. The result is false only when the timeout passes with no matching record.
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& r : records_)
                if (r.text == text) return true;
            return false;
        });
    }

private:
    // Atomic, so setLogLevel can change the limit while other threads read it in isLogEnabled
    // without holding mutex_.
    std::atomic<zd::log::LogLevel> level_;
    // Mutable so the const readers records and waitFor can lock it and wait on changed_.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Record> records_;
};

}  // namespace testing
}  // namespace zd
