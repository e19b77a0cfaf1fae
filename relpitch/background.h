// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A helper thread that does one job at a time while the converter goes on: the input's next block
// is read and the output's last one written while a block is converted, so the copies of the
// system calls and the conversion take their time side by side.
#include <functional>
#include <semaphore>
#include <thread>

struct Background {
    Background() = default;
    // Waits for the job in hand and ends the thread.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::thread thread;  // started with the first job
    std::binary_semaphore given{0};
    std::binary_semaphore done{0};
    std::function<void()> job;
    bool busy = false;    // a job is given and not yet waited for
    bool ending = false;  // the thread is to end
    bool atOnce = false;  // no thread could be started: each job is done as it is given
};

// Gives the thread its next job, once the one in hand is done. The job and the caller share
// nothing until waitForBackground.
void runInBackground(Background& background, std::function<void()> job);
// Waits until the job in hand, if any, is done; what it did is then the caller's to read.
void waitForBackground(Background& background);
