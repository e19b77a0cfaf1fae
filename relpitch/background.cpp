// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/background.h"

#include <signal.h>

#include <system_error>
#include <utility>

namespace {

// A build for the browser without threads does the jobs in turn.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool threadsAvailable = false;
#else
constexpr bool threadsAvailable = true;
#endif

void work(Background& background) {
    for (;;) {
        background.given.acquire();
        if (background.ending)
            return;
        background.job();
        background.done.release();
    }
}

// The thread takes no signal: the program's handlers run where the conversion runs.
bool startThread(Background& background) {
    if (!threadsAvailable)
        return false;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        background.thread = std::thread(work, std::ref(background));
    } catch (const std::system_error&) {
        // Where no thread can be had, the jobs are done in turn all the same.
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace

void runInBackground(Background& background, std::function<void()> job) {
    waitForBackground(background);
    if (!background.atOnce && !background.thread.joinable())
        background.atOnce = !startThread(background);
    if (background.atOnce) {
        job();
        return;
    }
    background.job = std::move(job);
    background.busy = true;
    background.given.release();
}

void waitForBackground(Background& background) {
    if (!background.busy)
        return;
    background.done.acquire();
    background.busy = false;
}

Background::~Background() {
    if (!thread.joinable())
        return;
    waitForBackground(*this);
    ending = true;
    given.release();
    thread.join();
}
