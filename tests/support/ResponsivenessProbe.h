#pragma once

// Counts the ticks of a short repeating timer, to show that the event loop kept turning while
// something was awaited. Counts ticks; times nothing.
//
// Usage:
//     ResponsivenessProbe probe;              // starts ticking
//     QCoro::waitFor(manager.refreshFeed(feed));
//     QVERIFY(probe.ticks() >= 3);

#include <QTimer>

#include <chrono>

namespace tramlo::test {

class ResponsivenessProbe
{
public:
    explicit ResponsivenessProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(10))
    {
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start();
    }

    int ticks() const { return m_ticks; }

    void reset() { m_ticks = 0; }

private:
    QTimer m_timer;
    int m_ticks = 0;
};

} // namespace tramlo::test
