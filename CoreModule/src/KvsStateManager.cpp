/*
 * Loads and persists the time-service state (mode, manual offset, DST flags, RTD2 zones,
 * factory-reset data, customer-time hash) in an ara::per key-value storage. Every storage call
 * goes through retryStorageCall, which repeats transient errors and lets a permanent storage error
 * out at once. The store is opened lazily by connectToStorage and released by stop, and loadState
 * and persistState do nothing unless the status is RUNNING. A key missing on load is written with
 * its default, and a wrongly typed value falls back to the default for that key only. One
 * recursive mutex covers everything, since loaders call connectToStorage and customSetValue, which
 * lock again.
 */
#include "hora/KvsStateManager.h"

#include <exception>
#include <stdexcept>

#include "hora/TimeMapper.h"
#include "zd/RetryPolicy.h"

namespace hora {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
using Type = ara::per::KvsType::Type;

// Opening gets five tries, each single write or sync three.
constexpr unsigned char OPEN_TRIES = 5;
constexpr unsigned char WRITE_TRIES = 3;

unsigned int asFlag(bool value) { return value ? 1u : 0u; }

// Carries a permanent failure past the retry policy, which repeats every
// std::exception and lets anything else leave at once.
struct PermanentFailure {
    std::exception_ptr error;
};

}  // namespace

// A PermanentStorageError is wrapped in PermanentFailure, which is no std::exception, so the retry
// loop stops at once and the original error is rethrown unchanged; other std::exceptions go back
// to the policy, which receives tries and retryDelayMs.
void KvsStateManager::retryStorageCall(const std::function<void()>& call, unsigned char tries) {
    try {
        zd::RetryPolicy::retry<std::exception, void>(
            [&call] {
                try {
                    call();
                } catch (const ara::per::PermanentStorageError&) {
                    throw PermanentFailure{std::current_exception()};
                }
            },
            tries, retryDelayMs, true);
    } catch (const PermanentFailure& failure) {
        std::rethrow_exception(failure.error);
    }
}

void KvsStateManager::setRetryDelayMs(unsigned int delayMs) {
    Lock lock(mutex);
    retryDelayMs = delayMs;
}

bool KvsStateManager::stop() {
    Lock lock(mutex);
    // The status changes before the handle is dropped, so loadState and persistState refuse work
    // from then on; a later customSetValue or load opens the store again.
    setStatus(Status::STOPPED);
    keyValueStorage.reset();
    return true;
}

void KvsStateManager::connectToStorage() {
    Lock lock(mutex);
    // An open handle is reused; only a missing one leads to an open with retries.
    if (keyValueStorage) return;
    retryStorageCall(
        [this] {
            // Cleared at the start of every attempt, so a failed open leaves no handle and the
            // check above reopens next time.
            keyValueStorage.reset();
            keyValueStorage = std::make_unique<ara::per::KeyValueStorage>(KVS_DATABASE);
        },
        OPEN_TRIES);
}

void KvsStateManager::customSetValue(const std::string& key, const ara::per::KvsType& value) {
    Lock lock(mutex);
    connectToStorage();
    // Logged once before the retries, not once per attempt.
    logKeyValuePair(key, value);
    retryStorageCall([&] { keyValueStorage->SetValue(key, value); }, WRITE_TRIES);
}

template <typename Result, typename Read>
Result KvsStateManager::loadValue(const std::string& key, const Result& defaultValue,
                                  const ara::per::KvsType& defaultKvs, Read read) {
    Lock lock(mutex);
    connectToStorage();
    Result result = defaultValue;
    // E.g. a missing offset key with default 0 stores the integer 0 and returns 0; only
    // std::logic_error from a wrongly typed read is absorbed, any other error leaves the method.
    if (keyValueStorage->HasKey(key)) {
        try {
            result = read(keyValueStorage->GetValue(key));
        } catch (const std::logic_error& e) {
            // One unreadable value costs only its own key; the next
            // persistState writes it anew from the state.
            LogWarn() << "Read a value of the wrong type for key '" << key << "' from KVS '"
                      << keyValueStorage->GetPath() << "', using the default " << defaultValue << ": " << e.what();
        }
    } else {
        customSetValue(key, defaultKvs);
    }
    LogDebug() << key << ": " << result << " (default: " << defaultValue << ")";
    return result;
}

int KvsStateManager::loadStateIntValue(const std::string& key, int defaultValue) {
    return loadValue<int>(key, defaultValue, ara::per::KvsType(defaultValue),
                          [](const ara::per::KvsType& v) { return static_cast<int>(v.GetSInt()); });
}

unsigned int KvsStateManager::loadStateUIntValue(const std::string& key, unsigned int defaultValue) {
    return loadValue<unsigned int>(key, defaultValue, ara::per::KvsType(defaultValue),
                                   [](const ara::per::KvsType& v) { return static_cast<unsigned int>(v.GetUInt()); });
}

std::string KvsStateManager::loadStateStringValue(const std::string& key, const std::string& defaultValue) {
    return loadValue<std::string>(key, defaultValue, ara::per::KvsType(defaultValue),
                                  [](const ara::per::KvsType& v) { return v.GetString(); });
}

unsigned long KvsStateManager::loadStateUInt64Value(const std::string& key, unsigned long defaultValue) {
    return loadValue<unsigned long>(
        key, defaultValue, ara::per::KvsType(defaultValue),
        [](const ara::per::KvsType& v) { return static_cast<unsigned long>(v.GetUInt64()); });
}

HORA_DT_timezone_struct KvsStateManager::timezoneFromText(const std::string& text) {
    // An unreadable text maps to the invalid time (type 0), which gives the
    // not-available record, so no dated zone is invented from it.
    return TimeMapper::mapDatetimeAndOffset(TimeMapper::mapFromString(text, 1));
}

// Written by persistState and read back by loadState through timezoneFromText, so stored zones
// survive a reload.
std::string KvsStateManager::timezoneToText(const HORA_DT_timezone_struct& timezone) {
    return TimeMapper::toString(TimeMapper::mapDatetimeAndOffset(timezone), ' ');
}

void KvsStateManager::loadState() {
    Lock lock(mutex);
    if (getStatus() != Status::RUNNING) return;
    connectToStorage();

    const unsigned int storedMode = loadStateUIntValue(KVS_KEY_TIME_MODE, 2);
    // Any stored mode other than Automatic or Manual falls back to Manual; the key itself is
    // rewritten only by the next persistState.
    if (storedMode != static_cast<unsigned int>(TimeSettingsMode::Automatic) &&
        storedMode != static_cast<unsigned int>(TimeSettingsMode::Manual)) {
        LogWarn() << "Read invalid time settings mode from KVS, using Manual mode.";
        mode = TimeSettingsMode::Manual;
    } else {
        mode = static_cast<TimeSettingsMode>(storedMode);
    }
    timeZoneOffset = loadStateIntValue(KVS_KEY_TIMEZONE_OFFSET, 0);
    // asFlag stores flags as 0 or 1; any other stored number reads as false.
    dstActive = loadStateUIntValue(KVS_KEY_DST_ACTIVE, 0) == 1;
    rtd2DstActive = loadStateUIntValue(KVS_KEY_RTD2_DST_ACTIVE, 0) == 1;
    rtd2ActiveTimezone = timezoneFromText(loadStateStringValue(KVS_KEY_RTD2_ACTIVE_TIMEZONE, KVS_DEFAULT_TIMEZONE_TEXT));
    rtd2NextTimezone = timezoneFromText(loadStateStringValue(KVS_KEY_RTD2_NEXT_TIMEZONE, KVS_DEFAULT_TIMEZONE_TEXT));
    lastFactoryReset = loadStateUInt64Value(KVS_KEY_LAST_FACTORY_RESET, 0);
    lastCustomerTimeValueHash = loadStateUInt64Value(KVS_KEY_LAST_CUSTOMER_TIME_VALUE_HASH, 0);
    isFactoryDefault = loadStateUIntValue(KVS_KEY_FACTORY_DEFAULT, 0) == 1;
}

void KvsStateManager::persistState() {
    Lock lock(mutex);
    if (getStatus() != Status::RUNNING) {
        LogDebug() << "Ignoring call to persist state: state manager is stopped.";
        return;
    }
    LogDebug() << "Persisting state";
    connectToStorage();
    using ara::per::KvsType;
    customSetValue(KVS_KEY_TIME_MODE, KvsType(static_cast<unsigned int>(mode)));
    customSetValue(KVS_KEY_TIMEZONE_OFFSET, KvsType(timeZoneOffset));
    customSetValue(KVS_KEY_DST_ACTIVE, KvsType(asFlag(dstActive)));
    customSetValue(KVS_KEY_RTD2_DST_ACTIVE, KvsType(asFlag(rtd2DstActive)));
    customSetValue(KVS_KEY_RTD2_ACTIVE_TIMEZONE, KvsType(timezoneToText(rtd2ActiveTimezone)));
    customSetValue(KVS_KEY_RTD2_NEXT_TIMEZONE, KvsType(timezoneToText(rtd2NextTimezone)));
    customSetValue(KVS_KEY_LAST_FACTORY_RESET, KvsType(lastFactoryReset));
    customSetValue(KVS_KEY_LAST_CUSTOMER_TIME_VALUE_HASH, KvsType(lastCustomerTimeValueHash));
    customSetValue(KVS_KEY_FACTORY_DEFAULT, KvsType(asFlag(isFactoryDefault)));
    // The nine writes are followed by one sync, also retried, which commits them to storage.
    retryStorageCall([this] { keyValueStorage->SyncToStorage(); }, WRITE_TRIES);
    LogDebug() << "State persisted";
}

void KvsStateManager::logKeyValuePair(const std::string& key, const ara::per::KvsType& value) {
    // Each typed logger handles one group of KvsType types and reports whether it did; the first
    // match wins.
    if (logKvsUnsigned(key, value) || logKvsSigned(key, value) || logKvsStringBool(key, value) ||
        logKvsFloat(key, value)) {
        return;
    }
    LogDebug() << key << ": data will not be logged (binary, object, notSet, notSupported)";
}

bool KvsStateManager::logKvsUnsigned(const std::string& key, const ara::per::KvsType& value) {
    const Type type = value.GetType();
    // Relies on kUInt8 through kUInt32 being consecutive enumerators read by GetUInt; 64-bit
    // values need GetUInt64.
    if (type >= Type::kUInt8 && type <= Type::kUInt32) {
        LogDebug() << key << ": " << value.GetUInt();
        return true;
    }
    if (type == Type::kUInt64) {
        LogDebug() << key << ": " << value.GetUInt64();
        return true;
    }
    return false;
}

bool KvsStateManager::logKvsSigned(const std::string& key, const ara::per::KvsType& value) {
    const Type type = value.GetType();
    if (type >= Type::kSInt8 && type <= Type::kSInt32) {
        LogDebug() << key << ": " << value.GetSInt();
        return true;
    }
    if (type == Type::kSInt64) {
        LogDebug() << key << ": " << value.GetSInt64();
        return true;
    }
    return false;
}

bool KvsStateManager::logKvsStringBool(const std::string& key, const ara::per::KvsType& value) {
    const Type type = value.GetType();
    if (type == Type::kString) {
        LogDebug() << key << ": " << value.GetString();
        return true;
    }
    if (type == Type::kBoolean) {
        // Booleans are logged as 1 or 0.
        LogDebug() << key << ": " << (value.GetBool() ? 1 : 0);
        return true;
    }
    return false;
}

bool KvsStateManager::logKvsFloat(const std::string& key, const ara::per::KvsType& value) {
    const Type type = value.GetType();
    if (type == Type::kFloat) {
        LogDebug() << key << ": " << value.GetFloat();
        return true;
    }
    if (type == Type::kDouble) {
        LogDebug() << key << ": " << value.GetDouble();
        return true;
    }
    return false;
}

}  // namespace hora
