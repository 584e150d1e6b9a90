/*
 * Blocks the handled signals, then restores the saved mask instead of unblocking them, so that
 * holds can nest.
 */
#include "parallel/HandledSignals.h"

#include <pthread.h>

HandledSignals::Held::Held() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : all) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
}

HandledSignals::Held::~Held() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
