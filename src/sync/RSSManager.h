#pragma once

// Subscribes, refreshes and deletes feeds: the one object that goes to the network and writes
// records. Runs on the GUI thread; every co_await is a download.

#include "model/Feed.h"
#include "model/ModelContext.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

namespace tramlo::sync {

class Downloader;

// The outcome of a subscription: the new feed, or a message fit for the user. An address already
// subscribed gives the existing feed, alreadySubscribed and a message saying so.
struct AddFeedResult
{
    model::FeedPtr feed;
    QString errorMessage;
    bool alreadySubscribed = false;

    bool succeeded() const { return feed != nullptr && !alreadySubscribed; }
};

class RSSManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RSSManager)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr std::chrono::milliseconds defaultRefreshInterval = std::chrono::hours(1);

    explicit RSSManager(Downloader& downloader,
                        std::chrono::milliseconds refreshInterval = defaultRefreshInterval,
                        QObject* parent = nullptr);
    ~RSSManager() override;

    // True while any subscription is under way.
    bool isLoading() const;

    // Assigned by the main window when it is shown; while null every operation does nothing.
    // Guarded, so a download that ends after the store is gone touches nothing.
    QPointer<model::ModelContext> modelContext;

    // Subscribes to the address as typed: downloads it, stores a Feed, then refreshes it. A page
    // that names feed links subscribes to the first of them.
    QCoro::Task<AddFeedResult> addFeed(QString url);
    // Downloads the feed again and merges the document's entries into its posts (a post keeps its
    // id and read state while its entry stays). A failed download, or a body that is no feed,
    // keeps the posts and prints one line.
    QCoro::Task<> refreshFeed(model::FeedPtr feed);
    // Deletes the feed's posts and the feed, then saves; never waits.
    void deleteFeed(const model::FeedPtr& feed);
    // Refreshes every stored feed, one after the other.
    QCoro::Task<> refreshAllFeeds();

    // (Re)starts the one hourly timer; the first firing comes one interval after the call.
    void startUpdateTimer();
    const QTimer* updateTimer() const;

Q_SIGNALS:
    // Emitted on every write of isLoading, also when the value stays the same.
    void isLoadingChanged(bool isLoading);

private:
    struct Subscription;

    void setRunningSubscriptions(int count);

    Downloader& m_downloader;
    std::chrono::milliseconds m_refreshInterval;
    QTimer* m_updateTimer = nullptr;
    int m_runningSubscriptions = 0;
};

} // namespace tramlo::sync
