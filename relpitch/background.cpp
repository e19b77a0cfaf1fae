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
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> held(background.lock);
            // Tested under the lock, so neither a new job nor the ending can slip in between the
            // test and the sleep.
            background.changed.wait(held, [&background] {
                return background.ending || background.done < background.given;
            });
            // Reached with nothing left only when ending is set, so jobs still queued are run
            // before the thread returns.
            if (background.done == background.given)
                return;
            job = std::move(background.jobs[background.done % backgroundJobs]);
        }
        // Run without the lock, so callers can queue more meanwhile. A job must not throw: an
        // exception leaving a thread's function ends the program.
        job();
        {
            const std::lock_guard<std::mutex> held(background.lock);
            // Counted only after the job has run: waitForJob depends on it, and the job's slot
            // stays taken until then.
            ++background.done;
        }
        background.changed.notify_all();
    }
}

// The thread takes no signal: the program's handlers run where the conversion runs.
bool startThread(Background& background) {
    if (!threadsAvailable)
        return false;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // Blocked before the thread is created, because a new thread inherits its creator's mask; the
    // caller's own mask is put back below, whether or not the start succeeded.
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

uint64_t runInBackground(Background& background, std::function<void()> job) {
    // The thread starts with the first job. Once a start has failed, atOnce stays set and no other
    // is tried.
    if (!background.atOnce && !background.thread.joinable())
        background.atOnce = !startThread(background);
    if (background.atOnce) {
        job();
        ++background.done;
        return background.given++;
    }
    uint64_t number = 0;
    {
        std::unique_lock<std::mutex> held(background.lock);
        // Waits while the ring is full, so number % backgroundJobs is a slot whose job has
        // finished.
        background.changed.wait(
            held, [&background] { return background.given - background.done < backgroundJobs; });
        number = background.given++;
        background.jobs[number % backgroundJobs] = std::move(job);
    }
    background.changed.notify_all();
    return number;
}

void waitForJob(Background& background, uint64_t job) {
    if (background.atOnce || !background.thread.joinable())
        return;
    std::unique_lock<std::mutex> held(background.lock);
    // Jobs run in the order given, so a count is enough: job 0 is finished once done reaches 1.
    background.changed.wait(held, [&background, job] { return background.done > job; });
}

void waitForBackground(Background& background) {
    // The test keeps given - 1 from wrapping round at 0. The count is read without the lock, so
    // this belongs on the thread that gives the jobs.
    if (background.given > 0)
        waitForJob(background, background.given - 1);
}

// Destroying a std::thread that is still joinable ends the program, so the queue is emptied, the
// worker told to end, and the thread joined before the members go.
Background::~Background() {
    if (!thread.joinable())
        return;
    waitForBackground(*this);
    {
        const std::lock_guard<std::mutex> held(lock);
        ending = true;
    }
    changed.notify_all();
    thread.join();
}
