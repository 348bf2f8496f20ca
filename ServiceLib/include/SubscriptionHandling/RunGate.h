#pragma once
// Lets the runs of one job follow each other without anyone waiting: a run
// asked for while another is under way is left to that run's thread.

#include <mutex>

namespace Nubo {
namespace Service {

/// One run at a time, and nobody waits for it: a thread that finds a run
/// under way asks it to run once more and goes on; the thread that owns the
/// run runs again before it lets go, so what was asked for while it ran is
/// done after its run, on its thread. Runs asked for meanwhile fold into
/// one.
///
/// Threading: any thread (internally synchronised); nothing is called under
/// the lock, so it may be taken under any other.
class RunGate {
public:
    /// Takes the run for the calling thread while it lives; see `owned`.
    class Turn {
    public:
        explicit Turn(RunGate& gate) : m_gate(gate), m_owned(gate.enter()) {}
        ~Turn() {
            if (m_owned) m_gate.leave();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        /// True when this thread runs; false when another run was under way
        /// (it runs once more when it is done).
        bool owned() const { return m_owned; }
        /// At the end of an owned run: true when a run was asked for while
        /// it went on, and this thread runs again; false when the run is let
        /// go.
        bool again() {
            m_owned = m_owned && m_gate.again();
            return m_owned;
        }

    private:
        RunGate& m_gate;
        bool m_owned;
    };

    /// True when the caller now owns the run; false when another thread
    /// does, which is then asked to run again.
    bool enter();
    /// For the owner, at the end of its run: true when a run was asked for
    /// meanwhile (the caller still owns the run and runs again); false when
    /// the run is let go.
    bool again();
    /// For the owner: lets the run go, and what was asked for with it (a run
    /// that stopped for good). A run that failed ends with `again` instead,
    /// so that what was asked for meanwhile is still done.
    void leave();

private:
    std::mutex m_mutex;
    bool m_running = false;
    bool m_asked = false;
};

}  // namespace Service
}  // namespace Nubo
