#pragma once

// What one refresh's outcome does to a feed's status fields: when it ran, when it last
// succeeded, the message a person reads, "gone", and when the server lets automatic refreshes
// ask again. Pure functions over a Feed value; never touches the store or the network.

#include "model/Feed.h"
#include "sync/FeedSource.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace tramlo::sync {

inline constexpr std::chrono::hours firstBackOff{1};
inline constexpr std::chrono::hours longestWait{24};

// Whether an automatic refresh (start-up, hourly, imported) leaves the feed alone now.
bool automaticRefreshWaits(const model::Feed& feed, const QDateTime& now);

// A refresh that failed: the message, isGone on 410, retryNotBefore on 429 / 503. A 429 that
// names no time backs off 1 h, then twice the wait before, up to 24 h; the wait before is read
// back from the fields (retryNotBefore - lastRefreshAttempt), so it lasts across restarts.
void recordFailure(model::Feed& feed, const FetchFailure& failure, const QDateTime& now);
// The same for a failure found after the download ("The document is not a feed").
void recordFailure(model::Feed& feed, const QString& message, const QDateTime& now);

// A refresh that succeeded (also an unchanged feed): clears the message, the mark and the wait.
// note, when not empty, stays as the message (e.g. entries left out), though it succeeded.
void recordSuccess(model::Feed& feed, const QDateTime& now, const QString& note = {});

// "Only the first 10000 entries were kept; 25 were left out", or empty.
QString entriesLeftOutNote(int kept, int leftOut);

} // namespace tramlo::sync
