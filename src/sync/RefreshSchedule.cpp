/*
 * Works out from the default and the feeds' own intervals how often to tick, and at each tick
 * whether a feed is due.
 */
#include "RefreshSchedule.h"

namespace tramlo::sync {

RefreshSchedule::Interval RefreshSchedule::intervalFor(const QUuid& feedID) const
{
    // An entry holding nullopt still counts: that feed stays manual whatever the default is.
    const auto own = feedIntervals.constFind(feedID);
    return own != feedIntervals.cend() ? *own : defaultInterval;
}

RefreshSchedule::Interval RefreshSchedule::tick() const
{
    Interval shortest = defaultInterval;
    for (const Interval& interval : feedIntervals) {
        if (interval && (!shortest || *interval < *shortest)) {
            shortest = interval;
        }
    }
    return shortest;
}

bool RefreshSchedule::isDue(const model::Feed& feed, const QDateTime& now) const
{
    const Interval interval = intervalFor(feed.id);
    const Interval step = tick();
    if (!interval || !step) {
        return false;
    }
    const std::optional<QDateTime>& last = feed.lastRefreshAttempt;
    if (!last) {
        return true;
    }
    // Half a tick of slack: the tick that comes closest to the interval's end refreshes it.
    const qint64 wait = (*interval - *step / 2).count();
    // With an interval of 60 minutes and a tick of 30, a feed is due from 45 minutes on.
    return last->msecsTo(now) >= wait;
}

} // namespace tramlo::sync
