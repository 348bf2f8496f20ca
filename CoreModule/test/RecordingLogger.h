/*
 * Test logger that accepts every level and stores each record as a level and text pair under one
 * mutex. Tests whose core logs from pool threads can inspect the log afterwards. All six level
 * methods go through log(), and the query methods return a copy or a count taken under the same
 * lock, so a reader never sees a half-appended vector.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zd/log/LoggerBase.h"

namespace hora::test {

/// Keeps every record at every level, for assertions on exact log texts.
class RecordingLogger : public zd::log::LoggerBase {
public:
    using Level = zd::log::LogLevel;

    bool isLogEnabled(Level) override { return true; }
    zd::log::LogStream getLogStream(Level level) override { return zd::log::LogStream(this, level); }
    // Levels cannot be changed: setLogLevel does nothing and isLogEnabled always returns true, so
    // no record is filtered out.
    void setLogLevel(Level) override {}
    void log(Level level, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.emplace_back(level, text);
    }
    void fatal(const std::string& text) override { log(Level::FATAL, text); }
    void error(const std::string& text) override { log(Level::ERROR, text); }
    void warning(const std::string& text) override { log(Level::WARN, text); }
    void info(const std::string& text) override { log(Level::INFO, text); }
    void debug(const std::string& text) override { log(Level::DEBUG, text); }
    void verbose(const std::string& text) override { log(Level::VERBOSE, text); }

    std::vector<std::pair<Level, std::string>> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    // Matching is by substring within one level. An empty fragment counts every record at that
    // level.
    std::size_t count(Level level, const std::string& fragment) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [&](const auto& r) {
            return r.first == level && r.second.find(fragment) != std::string::npos;
        }));
    }
    std::size_t countAtLevel(Level level) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(records_.begin(), records_.end(), [&](const auto& r) { return r.first == level; }));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

private:
    // The mutex is mutable so the const query methods can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<Level, std::string>> records_;
};

}  // namespace hora::test
