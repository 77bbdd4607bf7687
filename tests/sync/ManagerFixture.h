#pragma once

// A feed manager wired to a real store file, a downloader with its own cache and a loopback
// server, fresh for each test function; and small feed documents to serve.

#include "support/LoopbackHttpServer.h"

#include "model/ModelContext.h"
#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace tramlo::test {

// For tests of a server that never answers; the others wait long, as a loaded machine may need.
inline constexpr std::chrono::milliseconds shortSilenceTimeout{300};
// Status-only writes are batched; tests need not wait the app's full second for them.
inline constexpr std::chrono::milliseconds statusBatchInterval{50};

// An RSS 2.0 document with these item titles (links http://example.com/<title>).
inline QByteArray rss(const QByteArray& channelTitle, const QList<QByteArray>& itemTitles)
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel>";
    document += "<title>" + channelTitle + "</title><link>http://example.com/</link>";
    for (const QByteArray& title : itemTitles) {
        document += "<item><title>" + title + "</title><link>http://example.com/" + title +
                    "</link><description>About " + title + "</description></item>";
    }
    return document + "</channel></rss>\n";
}

struct ManagerFixture
{
    explicit ManagerFixture(
        std::chrono::milliseconds interval = sync::RSSManager::defaultRefreshInterval,
        std::chrono::milliseconds silenceTimeout = std::chrono::seconds(30))
        : refreshInterval(interval)
    {
        model::StoreOpenResult opened =
            model::Store::open(dir.filePath(QStringLiteral("feeds.db")));
        QVERIFY2(opened.store, qPrintable(opened.error));
        store = std::move(opened.store);
        downloader = std::make_unique<sync::Downloader>(
            sync::DownloaderOptions{.silenceTimeout = silenceTimeout});
        useQueue({});
    }

    // A new queue with these bounds and a new manager on it (the old manager goes first).
    void useQueue(sync::QueueLimits limits)
    {
        manager.reset();
        queue = std::make_unique<sync::RefreshQueue>(*downloader, limits);
        manager = std::make_unique<sync::RSSManager>(*queue, refreshInterval);
        manager->setStatusBatchInterval(statusBatchInterval);
        manager->modelContext = &context();
    }

    // As after quitting and starting again: a new store on the same file, a new downloader and
    // manager; the server stays.
    void restart()
    {
        const QString path = store->filePath();
        const sync::DownloaderOptions options = downloader->options();
        manager.reset();
        queue.reset();
        downloader.reset();
        store.reset();
        model::StoreOpenResult opened = model::Store::open(path);
        QVERIFY2(opened.store, qPrintable(opened.error));
        store = std::move(opened.store);
        downloader = std::make_unique<sync::Downloader>(options);
        useQueue({});
    }

    // The stored record now (status changes reach it in batches).
    model::FeedPtr current(const model::FeedPtr& feed) { return context().feed(feed->id); }

    ~ManagerFixture()
    {
        // The manager first, then the queue and the downloader (which end any download still in
        // flight), so every coroutine has finished before the store goes.
        manager.reset();
        queue.reset();
        downloader.reset();
        store.reset();
    }

    Q_DISABLE_COPY_MOVE(ManagerFixture)

    model::ModelContext& context() { return store->mainContext(); }

    // The feed's posts by orderIndex.
    std::vector<model::PostPtr> postsOf(const model::FeedPtr& feed)
    {
        std::vector<model::PostPtr> posts = context().fetchPosts(feed->id);
        std::sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) {
            return a->orderIndex < b->orderIndex;
        });
        return posts;
    }

    QStringList postTitles(const model::FeedPtr& feed)
    {
        QStringList titles;
        for (const model::PostPtr& post : postsOf(feed)) {
            titles.append(post->title);
        }
        return titles;
    }

    // A feed stored directly, without a download.
    model::FeedPtr storeFeed(const QUrl& url, const QString& title = QStringLiteral("Stored"))
    {
        model::FeedPtr feed = model::makeFeed(url.toString(), title);
        context().insert(feed);
        context().save();
        return feed;
    }

    std::chrono::milliseconds refreshInterval;
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<model::Store> store;
    std::unique_ptr<sync::Downloader> downloader;
    std::unique_ptr<sync::RefreshQueue> queue;
    std::unique_ptr<sync::RSSManager> manager;
};

} // namespace tramlo::test
