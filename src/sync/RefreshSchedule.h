#pragma once

// When feeds are fetched again by themselves: a default interval and intervals of single feeds,
// either of which may be "manually" (never by itself). Plain value; the manager's timer ticks at
// the shortest interval in use and refreshes the feeds that are due.

#include "model/Feed.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <chrono>
#include <optional>

namespace tramlo::sync {

struct RefreshSchedule
{
    using Interval = std::optional<std::chrono::milliseconds>; // nullopt: manually

    Interval defaultInterval = std::chrono::hours(1);
    QHash<QUuid, Interval> feedIntervals; // feeds not on the default

    Interval intervalFor(const QUuid& feedID) const;
    // The shortest interval any feed may have; nullopt when nothing refreshes by itself.
    Interval tick() const;
    // Due once its interval has (nearly) passed since its last refresh: a feed refreshed a moment
    // after the last tick is not made to wait a whole further interval. Never refreshed: due.
    bool isDue(const model::Feed& feed, const QDateTime& now) const;

    friend bool operator==(const RefreshSchedule&, const RefreshSchedule&) = default;
};

} // namespace tramlo::sync
