/*
 * Translates the outcome of a refresh into changes on a Feed value. The detailed recordFailure()
 * works out a wait or the gone mark, then passes its finished message to the plain overload;
 * recordSuccess() undoes both, and automaticRefreshWaits() reads them. The fields are also input:
 * a repeated 429 takes its next wait from what the previous failure left there.
 */
#include "FeedStatus.h"

#include <QCoreApplication>

#include <algorithm>

namespace tramlo::sync {

namespace {

// The context is part of the lookup key, so it must match the one in the translation files; a text
// without a translation comes back unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("tramlo::sync::RSSManager", text);
}

QString timeText(const QDateTime& when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

} // namespace

bool automaticRefreshWaits(const model::Feed& feed, const QDateTime& now)
{
    // At the exact moment of retryNotBefore the feed is free again. isGone has no end time: only
    // recordSuccess() clears it here.
    return feed.isGone || (feed.retryNotBefore && now < *feed.retryNotBefore);
}

void recordFailure(model::Feed& feed, const FetchFailure& failure, const QDateTime& now)
{
    const int status = failure.httpStatus;
    QString message = failure.message;
    if (failure.error == DownloadError::HTTPStatus && status == 410) {
        feed.isGone = true;
        message = tr("%1; automatic refreshes skip this feed until it answers again").arg(message);
    } else if (failure.error == DownloadError::HTTPStatus && (status == 429 || status == 503) &&
               (failure.retryAfter || status == 429)) {
        const QDateTime latest = now.addSecs(std::chrono::seconds(longestWait).count());
        QDateTime until;
        if (failure.retryAfter) {
            // Clamped between now and 24 hours ahead: a time already past becomes now, three days
            // becomes one.
            until = std::min(std::max(*failure.retryAfter, now), latest);
            message = tr("%1; the server asked us to wait until %2").arg(message, timeText(until));
        } else {
            // A 429 without a time: back off, twice as long as the last time it said so.
            qint64 waitSeconds = std::chrono::seconds(firstBackOff).count();
            // Repeated 429s without a time wait 1, 2, 4, 8, 16, then 24 hours. A different failure
            // in between replaces the message, so the next 429 starts at one hour again.
            if (feed.retryNotBefore && feed.lastRefreshAttempt &&
                feed.lastRefreshError.value_or(QString()).contains(QLatin1String(" 429 "))) {
                const qint64 before = feed.lastRefreshAttempt->secsTo(*feed.retryNotBefore);
                waitSeconds = std::max(waitSeconds, before * 2);
            }
            until = std::min(now.addSecs(waitSeconds), latest);
            message = tr("%1; automatic refreshes wait until %2").arg(message, timeText(until));
        }
        feed.retryNotBefore = until;
    }
    // Must come last: it overwrites the attempt time and message that the back-off above reads.
    recordFailure(feed, message, now);
}

// Leaves the last success, the gone mark and any wait as they are.
void recordFailure(model::Feed& feed, const QString& message, const QDateTime& now)
{
    feed.lastRefreshAttempt = now;
    feed.lastRefreshError = message;
}

void recordSuccess(model::Feed& feed, const QDateTime& now, const QString& note)
{
    feed.lastRefreshAttempt = now;
    feed.lastRefreshSuccess = now;
    feed.lastRefreshError = note.isEmpty() ? std::nullopt : std::optional(note);
    feed.isGone = false;
    feed.retryNotBefore.reset();
}

QString entriesLeftOutNote(int kept, int leftOut)
{
    if (leftOut <= 0) {
        return {};
    }
    return tr("Only the first %1 entries were kept; %2 were left out")
        .arg(QString::number(kept), QString::number(leftOut));
}

} // namespace tramlo::sync
