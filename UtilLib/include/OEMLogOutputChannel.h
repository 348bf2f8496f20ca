#pragma once
// The log channel that passes the NuBo library's records to the OEM host.

#include <Poco/ConsoleChannel.h>
#include <Poco/Message.h>

/// Passes each record (priorities 1 to 8) to the log call of the OEM
/// dispatcher registered in the root service locator; writes nothing to the
/// console. While one record is being passed on, by any thread, every other
/// record that reaches this channel is dropped, so the host's log path can
/// never loop back into itself.
class OEMLogOutputChannel : public Poco::ColorConsoleChannel {
public:
    OEMLogOutputChannel() = default;

    void log(const Poco::Message& msg) override;

    /// The OEM level of a priority (224 fatal ... 32 trace); 0 when the
    /// priority is outside 1 to 8.
    static unsigned int oemLevelOf(int priority);

protected:
    ~OEMLogOutputChannel() override = default;

    /// Called once the re-entry guard has let a record in, before the record
    /// is passed on. Tests pause here.
    virtual void recordAdmitted() {}
};
