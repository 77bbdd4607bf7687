#pragma once

// Counts the ticks of a short repeating timer, to show that the event loop kept turning while
// something was awaited, and keeps the longest gap between two turns.
//
// Usage:
//     ResponsivenessProbe probe;              // starts ticking
//     auto task = manager.refreshFeed(feed);
//     QVERIFY(!task.isReady());               // suspended: no nested event loop ran it to the end
//     QCoro::waitFor(std::move(task));
//     QVERIFY(probe.ticks() >= 3);
//
// Ticks alone cannot tell a turning main loop from a nested one (QEventLoop::exec, waitFor inside
// the code under test): a timer ticks in both. What catches a nested loop is the task still being
// suspended right after the call returns. What catches a hard block is the longest gap, compared
// with how long the blocking work takes when timed on its own in the same run.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tramlo::test {

class ResponsivenessProbe
{
public:
    explicit ResponsivenessProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(10))
    {
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++m_ticks;
            m_longestGap = std::max(m_longestGap, m_sinceLastTick.restart());
        });
        m_timer.start();
        m_sinceLastTick.start();
    }

    int ticks() const { return m_ticks; }

    // The longest time without a tick, counting the one still open now.
    qint64 longestGap() const { return std::max(m_longestGap, m_sinceLastTick.elapsed()); }

    void reset()
    {
        m_ticks = 0;
        m_longestGap = 0;
        m_sinceLastTick.restart();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
    int m_ticks = 0;
    qint64 m_longestGap = 0;
};

} // namespace tramlo::test
