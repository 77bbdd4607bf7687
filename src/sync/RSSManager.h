#pragma once

// Subscribes, refreshes and deletes feeds. Asks a feed source (sync/FeedSource.h; the HTTP one
// downloads through the refresh queue) for each feed and hands what came back to the one apply
// step (sync/FeedApply.h), which writes the store. Runs on the GUI thread; it waits only on the
// sources, whose downloads and parses hand back plain values. The app builds it and the queue it
// borrows.

#include "model/Feed.h"
#include "model/ModelContext.h"
#include "sync/Downloader.h"
#include "sync/FeedApply.h"
#include "sync/HTTPFeedSource.h"
#include "sync/RefreshSchedule.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tramlo::sync {

class RefreshQueue;

// Manual refreshes (asked for by the person) ignore "gone" and the server's wait; automatic ones
// (start-up, hourly, imported feeds) honour both.
enum class RefreshTrigger {
    Automatic,
    Manual,
};

// The outcome of a subscription: the new feed, or a message fit for the user.
struct AddFeedResult
{
    model::FeedPtr feed;
    QString errorMessage;
    bool alreadySubscribed = false; // feed is the one stored before; nothing was added
    bool wasCancelled = false;      // cancelSubscription() ended it; nothing was stored

    bool succeeded() const { return feed != nullptr && !alreadySubscribed; }
};

class RSSManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RSSManager)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr std::chrono::milliseconds defaultRefreshInterval = std::chrono::hours(1);

    // Borrows the queue (and through it the downloader), which the app creates and which must
    // outlive the manager.
    explicit RSSManager(RefreshQueue& queue,
                        std::chrono::milliseconds refreshInterval = defaultRefreshInterval,
                        QObject* parent = nullptr);
    ~RSSManager() override; // records pending status changes

    // True while any subscription is under way.
    bool isLoading() const;

    // Assigned by the app (or by the main window when it is shown); while null every operation
    // does nothing.
    // Guarded, so a download that ends after the store is gone touches nothing.
    QPointer<model::ModelContext> modelContext;

    // Subscribes to the address as typed: downloads and reads it once, then stores the feed with
    // the posts of that reading. A page that names feed links subscribes to the first of them. A
    // permanent redirect stores the final address; an address already stored adds nothing.
    QCoro::Task<AddFeedResult> addFeed(QString url);
    // Ends every running subscription: its downloads are aborted and nothing is stored.
    void cancelSubscription();

    // Downloads the feed again (sending its validators) and merges the document's entries into
    // its posts; records the outcome in the feed's status fields. A failure keeps the posts and
    // prints one line. An automatic refresh of a gone or waiting feed does nothing.
    QCoro::Task<> refreshFeed(model::FeedPtr feed,
                              RefreshTrigger trigger = RefreshTrigger::Automatic);
    // Deletes the feed's posts and the feed, then saves; never waits.
    void deleteFeed(const model::FeedPtr& feed);
    // Refreshes every stored feed side by side, started in title order; ends when all ended.
    QCoro::Task<> refreshAllFeeds(RefreshTrigger trigger = RefreshTrigger::Automatic);
    // Fire and forget forms: one feed or all of them on the person's request, and a list of
    // feeds (e.g. just imported) refreshed automatically as one pass.
    void refreshFeedNow(const model::FeedPtr& feed);
    void refreshAllNow();
    void refreshFeeds(const std::vector<model::FeedPtr>& feeds);

    bool isRefreshing(const QUuid& feedID) const; // waiting in the queue or under way

    bool isAnyFeedRefreshing() const { return !m_refreshing.isEmpty(); }

    bool isRefreshPassRunning() const;
    std::optional<QDateTime> lastPassFinished() const;

    // A download through the same queue and bounds as the feeds' (e.g. a feed's icon).
    QCoro::Task<DownloadResult> fetchThroughQueue(QUrl url, qint64 maxBodyBytes);

    // (Re)starts the one timer; the first firing comes one tick of the schedule after the call,
    // and each firing refreshes the feeds that are due. Nothing runs while every feed is manual.
    void startUpdateTimer();
    const QTimer* updateTimer() const;
    // A new schedule applies at once: a running timer restarts at the new tick.
    void setSchedule(RefreshSchedule schedule);

    const RefreshSchedule& schedule() const { return m_schedule; }

    const RefreshQueue& queue() const { return *m_queue; }

    // Status-only changes (an unchanged feed, a failure) reach the records together, at most
    // once per interval (1 s); during a pass as it ends, or every ten intervals in a long one.
    // Tests shorten it.
    void setStatusBatchInterval(std::chrono::milliseconds interval);

    bool hasPendingStatus() const;

    // A pass starts its refreshes this many at a time, each slice in an event-loop turn of its
    // own, so a pass over 30,000 feeds never holds the window while the queue fills. Tests
    // shorten it.
    static constexpr std::size_t defaultPassStartSlice = 250;

    void setPassStartSlice(std::size_t feeds)
    {
        m_passStartSlice = std::max<std::size_t>(1, feeds);
    }

    // What "now" is for the status fields and the waits they set (UTC); the wall clock unless a
    // test sets another, so the back-off rules are tested without waiting.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);
    QDateTime now() const;

    // Another kind of feed source (see sync/FeedSource.h); borrowed, it must outlive the
    // manager. Sources added later are asked first; the HTTP one serves every other feed.
    void addSource(FeedSource& source);

Q_SIGNALS:
    // Emitted on every write of isLoading, also when the value stays the same.
    void isLoadingChanged(bool isLoading);
    void feedRefreshStarted(const QUuid& feedID);
    // The feed's status fields carry the outcome; they reach the record within a second (within
    // ten during a pass, at its end at the latest).
    void feedRefreshFinished(const QUuid& feedID, bool succeeded);
    // During a pass: finished of total feeds (0 of total at its start).
    void refreshProgressChanged(int finished, int total);
    void refreshPassFinished();

private:
    struct Subscription;

    void setRunningSubscriptions(int count);
    QCoro::Task<> runPass(std::vector<model::FeedPtr> feeds, RefreshTrigger trigger);
    QCoro::Task<bool> refreshOne(model::FeedPtr feed, RefreshTrigger trigger);
    void finishRefresh(const QUuid& feedID, bool succeeded);
    FeedSource& sourceFor(const model::Feed& feed);
    QCoro::Task<> refreshDueFeeds();

    RefreshQueue* m_queue;
    HTTPFeedSource m_httpSource;
    std::vector<FeedSource*> m_sources; // added by addSource(), asked last first
    FeedApply* m_apply;                 // the one writer of fetched feeds
    RefreshSchedule m_schedule;
    QTimer* m_updateTimer = nullptr;
    int m_runningSubscriptions = 0;
    QSet<quint64> m_subscriptionGroups; // cancel groups of running subscriptions
    QHash<QUuid, int> m_refreshing;     // feed -> refreshes waiting or under way
    QHash<QUuid, int> m_passStarting;   // feed -> passes that will start it in a later slice
    std::size_t m_passStartSlice = defaultPassStartSlice;
    int m_activePasses = 0;
    int m_passFinished = 0;
    int m_passTotal = 0;
    std::optional<QDateTime> m_lastPassFinished;
    Clock m_clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
};

} // namespace tramlo::sync
