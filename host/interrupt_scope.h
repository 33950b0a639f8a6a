// Ctrl+C while a filter runs: it asks the plug-in to stop (through the abort
// test) instead of ending the program.
#pragma once

#include <csignal>

namespace velum::host {

// While one is alive, Ctrl+C only marks the run as interrupted; the handler
// before it comes back when it ends.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
#if defined(_WIN32)
    void (*old_)(int) = nullptr;
#else
    struct sigaction old_ {};
#endif
};

// True once Ctrl+C was pressed during the current scope (or the last one).
bool interrupted();

}  // namespace velum::host
