// Figures for the feed manager: a pass over 200 feeds of 20 items (side by side, through the
// refresh queue) from one loopback server, beside a bare loop that only downloads the same 200
// documents one after another through the same QNetworkAccessManager, with their ratio (the
// engine's own figures, with matching bounds, are in bench_refresh); and the peak memory a refresh
// of one 5,000-item feed adds; and the parts of a refresh (downloader, parser, store) each on its
// own. Never pass/fail.

#include "RatioReporter.h"
#include "support/LoopbackHttpServer.h"

#include "model/Store.h"
#include "parsing/ParsedFeed.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace tramlo;

namespace {

// Times a whole refresh pass, the plain downloads it is compared with, and the downloader, parser
// and store steps separately, all against generated documents served from this process. main()
// measures memory first with objects of its own, then builds one World, which the network and
// store benchmarks reach through world(), so cache and store contents carry over from one
// benchmark to the next. After the run it looks up two of the times by name in the reporter and
// prints their ratio.
constexpr int feedCount = 200;
constexpr int itemsPerFeed = 20;
constexpr int largeFeedItems = 5000;

// The output depends only on the arguments, so feedDocument(0, 20) yields the same bytes wherever
// it is called. Titles and dates repeat across feeds; an item is told apart by its link, which
// ends in 3/7.html for item 7 of feed 3. The description holds escaped HTML, so the parser has
// references to decode.
QByteArray feedDocument(int feed, int items)
{
    QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
        "<title>Bench feed " +
        QByteArray::number(feed) + "</title><link>https://bench.example/</link>";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        document += "<item><title>Entry " + n +
                    " of the benchmark feed</title>"
                    "<link>https://bench.example/" +
                    QByteArray::number(feed) + "/" + n +
                    ".html</link><pubDate>Tue, 10 Jun 2025 04:00:00 GMT</pubDate>"
                    "<description>&lt;p&gt;A description of a typical length, cut down from the "
                    "article's &lt;b&gt;first&lt;/b&gt; paragraph.&lt;/p&gt; Some more words to "
                    "make it a realistic size for a feed entry.</description></item>\n";
    }
    return document + "</channel></rss>\n";
}

// Used both to register routes and to build request URLs, which keeps the two in step.
QByteArray feedPath(int feed)
{
    return "/feeds/" + QByteArray::number(feed) + ".xml";
}

// Everything both sides share: one server, one downloader (and so one QNetworkAccessManager and
// one HTTP cache), a store with 200 feeds.
struct World
{
    World()
    {
        for (int feed = 0; feed < feedCount; ++feed) {
            server.route(feedPath(feed), {.body = feedDocument(feed, itemsPerFeed)});
        }
        store = model::Store::open(dir.filePath(QStringLiteral("bench.db"))).store;
        // The queue takes the downloader by reference and the manager takes the queue, so they are
        // made in this order.
        downloader = std::make_unique<sync::Downloader>();
        queue = std::make_unique<sync::RefreshQueue>(*downloader);
        manager = std::make_unique<sync::RSSManager>(*queue);
        // The manager works on the store's own context, so the store must stay alive as long as
        // the manager is in use.
        manager->modelContext = &store->mainContext();
        for (int feed = 0; feed < feedCount; ++feed) {
            store->mainContext().insert(
                model::makeFeed(server.url(feedPath(feed)).toString(), QStringLiteral("Feed")));
        }
        // One save covers all 200 inserts, before any benchmark fetches the feeds.
        store->mainContext().save();
    }

    // Members are destroyed in reverse order: manager, queue, downloader, store, server, and last
    // the directory, so the store is gone before the folder holding its database is removed. Keep
    // this first.
    QTemporaryDir dir;
    test::LoopbackHttpServer server;
    std::unique_ptr<model::Store> store;
    std::unique_ptr<sync::Downloader> downloader;
    std::unique_ptr<sync::RefreshQueue> queue;
    std::unique_ptr<sync::RSSManager> manager;
};

// Null until main() sets it, so world() must not be called before then, which includes
// reportLargeFeedMemory().
World* sharedWorld = nullptr; // made in main(), while the application object exists

World& world()
{
    return *sharedWorld;
}

// One iteration is one pass over all feeds: waitFor runs the event loop until the task finishes.
// The world is not reset between iterations, so later passes refresh feeds that were refreshed
// before.
void refreshAllFeedsPass(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        QCoro::waitFor(w.manager->refreshAllFeeds());
    }
    state.counters["feeds"] = feedCount;
}

QCoro::Task<qint64> downloadAll(QNetworkAccessManager& network,
                                const test::LoopbackHttpServer& server)
{
    qint64 total = 0;
    for (int feed = 0; feed < feedCount; ++feed) {
        QNetworkReply* reply = network.get(QNetworkRequest(server.url(feedPath(feed))));
        // Waiting inside the loop keeps a single request in flight; the next one starts when this
        // reply has finished.
        co_await reply;
        total += reply->readAll().size();
        // The coroutine can be resumed from the reply's own finished signal, so deletion is left
        // to the event loop.
        reply->deleteLater();
    }
    co_return total;
}

// An iteration covers the same 200 documents as refreshAllFeedsPass, so the two times per
// iteration can be divided directly.
void bareDownloadsOneAfterAnother(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(downloadAll(w.downloader->network(), w.server)));
    }
    state.counters["feeds"] = feedCount;
}

// The parts of a refresh on their own, to show where the time beyond the downloads goes.
QCoro::Task<qint64> fetchAll(sync::Downloader& downloader, const test::LoopbackHttpServer& server)
{
    qint64 total = 0;
    for (int feed = 0; feed < feedCount; ++feed) {
        // Also strictly one after another, so the difference from downloadAll is what the
        // downloader adds to the bare requests.
        total += (co_await downloader.fetch(server.url(feedPath(feed)))).body.size();
    }
    co_return total;
}

void partDownloaderFetches(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(fetchAll(*w.downloader, w.server)));
    }
}

void partParses(benchmark::State& state)
{
    // Generated before the timed loop, so only parsing is measured: 200 documents of 20 entries,
    // 4,000 entries an iteration.
    std::vector<QByteArray> documents;
    for (int feed = 0; feed < feedCount; ++feed) {
        documents.push_back(feedDocument(feed, itemsPerFeed));
    }
    for (auto _ : state) {
        for (const QByteArray& document : documents) {
            const parsing::ParsedFeed parsed = parsing::readFeedDocument(document, QUrl());
            benchmark::DoNotOptimize(parsed.entries.size());
        }
    }
}

void partStoreReplacements(benchmark::State& state)
{
    World& w = world();
    model::ModelContext& context = w.store->mainContext();
    const std::vector<model::FeedPtr> feeds = context.fetchFeeds();
    // Parsed once, outside the timing, and reused for every feed.
    const parsing::ParsedFeed parsed =
        parsing::readFeedDocument(feedDocument(0, itemsPerFeed), QUrl());
    for (auto _ : state) {
        for (const model::FeedPtr& feed : feeds) {
            // The first pass removes whatever earlier benchmarks left; after that each feed holds
            // exactly the 20 posts inserted by the pass before.
            for (const model::PostPtr& old : context.fetchPosts(feed->id)) {
                context.remove(old);
            }
            std::int64_t k = 0;
            for (const parsing::ParsedEntry& entry : parsed.entries) {
                context.insert(model::makePost(
                    feed->id, entry.title, entry.link, entry.pubDate, entry.description, k++));
            }
            // Saving per feed makes 200 saves an iteration, and that cost is part of the figure.
            context.save();
        }
    }
}

// A high-water mark, in KiB on Linux: it never falls, so a difference between two readings shows
// only growth beyond the earlier peak.
long peakRSSKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs before the timed benchmarks, so their allocations do not hide this peak.
void reportLargeFeedMemory()
{
    QTemporaryDir dir;
    test::LoopbackHttpServer server;
    // Built before the first reading, so generating the document is not counted as growth from the
    // refresh.
    const QByteArray document = feedDocument(0, largeFeedItems);
    server.route("/large.xml", {.body = document});
    server.route("/small.xml", {.body = feedDocument(1, 1)});
    auto store = model::Store::open(dir.filePath(QStringLiteral("large.db"))).store;
    sync::Downloader downloader;
    sync::RefreshQueue queue(downloader);
    sync::RSSManager manager(queue);
    manager.modelContext = &store->mainContext();

    // Warm up the network stack and the store on a tiny feed first.
    const auto small = model::makeFeed(server.url("/small.xml").toString(), QStringLiteral("S"));
    store->mainContext().insert(small);
    QCoro::waitFor(manager.refreshFeed(small));

    const auto large = model::makeFeed(server.url("/large.xml").toString(), QStringLiteral("L"));
    store->mainContext().insert(large);
    const long before = peakRSSKiB();
    QCoro::waitFor(manager.refreshFeed(large));
    const long afterFirst = peakRSSKiB();
    QCoro::waitFor(manager.refreshFeed(large)); // replaces 5,000 posts with 5,000 new ones
    const long afterSecond = peakRSSKiB();
    // Readings of 61,440, 92,160 and 92,160 KiB would print +30.0 MiB and +0.0 MiB: the second
    // refresh stayed within the peak of the first.
    std::printf("refresh of one %d-item feed (%.1f MiB document): peak RSS +%.1f MiB for the "
                "first refresh, +%.1f MiB more for a second one replacing all its posts\n",
                largeFeedItems,
                double(document.size()) / (1024.0 * 1024.0),
                double(afterFirst - before) / 1024.0,
                double(afterSecond - afterFirst) / 1024.0);
    // Puts the line out before the benchmarks start, even when stdout is redirected and fully
    // buffered.
    std::fflush(stdout);
}

} // namespace

// main() finds this benchmark and the next by name; after a rename here alone, no ratio would be
// printed.
BENCHMARK(refreshAllFeedsPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(bareDownloadsOneAfterAnother)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(partDownloaderFetches)->Unit(benchmark::kMillisecond);
BENCHMARK(partParses)->Unit(benchmark::kMillisecond);
// Benchmarks run in registration order by default, so the refresh passes come before this one
// rewrites the shared posts.
BENCHMARK(partStoreReplacements)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The loopback server is reached directly, also where the system names a proxy.
    const QByteArray noProxy = qgetenv("no_proxy");
    // An existing list is extended after a comma; an empty or unset one gets no leading comma.
    qputenv("no_proxy", noProxy + (noProxy.isEmpty() ? "" : ",") + "127.0.0.1,localhost");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tramlo-bench-sync"));
    benchmark::Initialize(&argc, argv);
    reportLargeFeedMemory();
    // Declared after the application object, so it is also destroyed before it.
    World shared;
    sharedWorld = &shared;
    tramlo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto refresh = reporter.timeOf("refreshAllFeedsPass");
    const auto bare = reporter.timeOf("bareDownloadsOneAfterAnother");
    // Either time can be absent, for instance when a filter leaves a benchmark out. With 300 ms
    // and 250 ms the ratio is 1.20.
    if (refresh && bare && *bare > 0) {
        std::printf("refresh %d feeds x %d items: manager pass %.1f ms, bare downloads one after "
                    "another %.1f ms, ratio "
                    "%.2f (target within 1.5)\n",
                    feedCount,
                    itemsPerFeed,
                    *refresh,
                    *bare,
                    *refresh / *bare);
    }
    benchmark::Shutdown();
    return 0;
}
