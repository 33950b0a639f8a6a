// The handler only sets a flag: nothing else is safe inside a signal handler.
#include "host/interrupt_scope.h"

namespace velum::host {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void on_interrupt(int) { gInterrupted = 1; }

}  // namespace

bool interrupted() { return gInterrupted != 0; }

#if defined(_WIN32)
InterruptScope::InterruptScope() {
    gInterrupted = 0;
    old_ = std::signal(SIGINT, on_interrupt);
}
InterruptScope::~InterruptScope() { std::signal(SIGINT, old_ == SIG_ERR ? SIG_DFL : old_); }
#else
InterruptScope::InterruptScope() {
    gInterrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_);
}
InterruptScope::~InterruptScope() { sigaction(SIGINT, &old_, nullptr); }
#endif

}  // namespace velum::host
