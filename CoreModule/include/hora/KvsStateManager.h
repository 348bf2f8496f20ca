#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ara/per/key_value_storage.h"
#include "ara/per/kvs_type.h"
#include "hora/InMemoryStateManager.h"

namespace hora {

/// Database and keys of the persisted customer time state.
const std::string KVS_DATABASE = "HORA_kvs";
const std::string KVS_KEY_TIME_MODE = "time_mode";
const std::string KVS_KEY_TIMEZONE_OFFSET = "timezone_offset";
const std::string KVS_KEY_DST_ACTIVE = "dst_active";
const std::string KVS_KEY_RTD2_DST_ACTIVE = "rtd2_dstActive";
const std::string KVS_KEY_RTD2_ACTIVE_TIMEZONE = "rtd2_activeTimezone";
const std::string KVS_KEY_RTD2_NEXT_TIMEZONE = "rtd2_nextTimezone";
const std::string KVS_KEY_LAST_FACTORY_RESET = "last_factory_reset_unix_epoch";
const std::string KVS_KEY_LAST_CUSTOMER_TIME_VALUE_HASH = "last_customer_time_value_hash";
const std::string KVS_KEY_FACTORY_DEFAULT = "factory_default";
/// Text of the not-available time-zone record.
const std::string KVS_DEFAULT_TIMEZONE_TEXT = "4095-01-01 00:00:00.000+00:00";

/// The customer time state, with its persistent part (time mode, manual
/// offset and DST flag, the Rtd2 data, factory-reset bookkeeping and the
/// adaptation hash) loaded from and stored to the key-value database
/// "HORA_kvs". Loading and storing happen only while running; the database is
/// opened lazily and released by stop. Storage calls that fail in a way that
/// may pass are retried: opening 5 tries, writes and the sync 3 tries, pauses
/// starting at 50 ms and doubling. A permanent failure
/// (ara::per::PermanentStorageError: not a regular file, too large, not
/// parseable, access denied) ends the call at once.
///
/// Threading: any thread. loadState and persistState hold the state's mutex
/// for their whole run, retries and pauses included. Life-cycle calls come
/// from the main thread.
class KvsStateManager : public InMemoryStateManager {
public:
    KvsStateManager() = default;
    ~KvsStateManager() override = default;

    /// Status 3 and the database released.
    bool stop() override;
    /// Loads the nine values; a missing key takes its default, which is
    /// written back to the storage's memory (not synchronised). A value of
    /// the wrong type is logged with its key and the file and gives the
    /// default; the other keys load all the same.
    /// @throws zd::RetryFailedException when the storage cannot be opened or
    /// written within its tries; ara::per::PermanentStorageError at once.
    void loadState() override;
    /// Writes the nine values and synchronises; only logs when not running.
    /// @throws zd::RetryFailedException when the storage cannot be opened,
    /// written or synchronised within its tries; ara::per::PermanentStorageError at once.
    void persistState() override;

    /// Opens the database unless one is held.
    virtual void connectToStorage();
    virtual void customSetValue(const std::string& key, const ara::per::KvsType& value);
    virtual int loadStateIntValue(const std::string& key, int defaultValue);
    virtual unsigned int loadStateUIntValue(const std::string& key, unsigned int defaultValue);
    virtual std::string loadStateStringValue(const std::string& key, const std::string& defaultValue);
    virtual unsigned long loadStateUInt64Value(const std::string& key, unsigned long defaultValue);

    /// First pause between tries (doubled after each failure); 50 ms by default.
    void setRetryDelayMs(unsigned int delayMs);

    /// Debug log of a written pair; the typed ones return whether they recognised the type.
    void logKeyValuePair(const std::string& key, const ara::per::KvsType& value);
    bool logKvsUnsigned(const std::string& key, const ara::per::KvsType& value);
    bool logKvsSigned(const std::string& key, const ara::per::KvsType& value);
    bool logKvsStringBool(const std::string& key, const ara::per::KvsType& value);
    bool logKvsFloat(const std::string& key, const ara::per::KvsType& value);

private:
    /// `call` under the retry policy with `tries`, except that a permanent
    /// failure leaves at the first try, unchanged.
    void retryStorageCall(const std::function<void()>& call, unsigned char tries);
    template <typename Result, typename Read>
    Result loadValue(const std::string& key, const Result& defaultValue, const ara::per::KvsType& defaultKvs,
                     Read read);
    static HORA_DT_timezone_struct timezoneFromText(const std::string& text);
    static std::string timezoneToText(const HORA_DT_timezone_struct& timezone);

    std::unique_ptr<ara::per::KeyValueStorage> keyValueStorage;
    unsigned int retryDelayMs = 50;
};

}  // namespace hora
