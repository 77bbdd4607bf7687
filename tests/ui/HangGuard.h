#pragma once

// Ends the test program when a step does not finish at all: a watchdog thread that aborts after a
// generous time unless the guard is destroyed first. A hang guard, not a timing target.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tramlo::test {

class HangGuard
{
public:
    HangGuard(std::string what, std::chrono::seconds limit)
        : m_thread([this, what = std::move(what), limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr,
                             "HANG: %s did not finish within %lld s\n",
                             what.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        })
    {}

    ~HangGuard()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last: starts once the members it waits on exist
};

} // namespace tramlo::test
