// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A helper thread that does its jobs in turn while the converter goes on: the input's next blocks
// are read and the output's last ones written while a block is converted, so the copies of the
// system calls and the conversion take their time side by side. A few jobs can wait their turn,
// so that a slow system call now and then does not hold the conversion up.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr std::size_t backgroundJobs = 4;  // given and not yet done, at most

struct Background {
    Background() = default;
    // Waits for the jobs given and ends the thread.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::thread thread;  // started with the first job
    std::mutex lock;     // over the rest
    std::condition_variable changed;
    std::array<std::function<void()>, backgroundJobs> jobs;  // job n at n % backgroundJobs
    uint64_t given = 0;
    uint64_t done = 0;
    bool ending = false;  // the thread is to end
    bool atOnce = false;  // no thread could be started: each job is done as it is given
};

// Gives the thread a job, once there is room for it; gives the job's number, counted from 0. The
// job and the caller share nothing until the caller has waited for it.
uint64_t runInBackground(Background& background, std::function<void()> job);
// Waits until job number job is done; what it did is then the caller's to read.
void waitForJob(Background& background, uint64_t job);
// Waits until every job given is done.
void waitForBackground(Background& background);
