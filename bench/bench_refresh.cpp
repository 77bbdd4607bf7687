// Figures for the refresh engine, each beside its bare baseline measured in the same run: passes
// over 200 loopback feeds with and without 50 ms of added latency per request, against bare
// downloads with the same bounds and against refreshing one feed after another; the cost per
// feed at 100 and 1,000 feeds; 200 unchanged feeds (304) against 200 bare conditional requests;
// the GUI thread's longest stall during a pass with one 30 MB feed among the 200; and the peak
// memory of a download whose body never ends. Prints figures; never pass/fail.
//
//     build/release/bench/bench_refresh [endless|latency|pass|growth|unchanged|stall]

#include "support/LoopbackHttpServer.h"

#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tramlo;
using namespace std::chrono_literals;

namespace {

constexpr int serverCount = 20; // feeds spread over servers, so 6 at once is reachable
constexpr int itemsPerFeed = 20;

QByteArray feedDocument(int feed, int items)
{
    QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
        "<title>Bench feed " +
        QByteArray::number(feed) + "</title><link>https://bench.example/</link>";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        document += "<item><guid>" + QByteArray::number(feed) + "-" + n + "</guid><title>Entry " +
                    n + " of the benchmark feed</title><link>https://bench.example/" +
                    QByteArray::number(feed) + "/" + n +
                    ".html</link><pubDate>Tue, 10 Jun 2025 04:00:00 GMT</pubDate>"
                    "<description>&lt;p&gt;A description of a typical length, cut down from the "
                    "article's &lt;b&gt;first&lt;/b&gt; paragraph.&lt;/p&gt; Some more words to "
                    "make it a realistic size for a feed entry.</description></item>\n";
    }
    return document + "</channel></rss>\n";
}

QByteArray hugeDocument()
{
    QByteArray document = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Big</title>";
    const QByteArray words =
        QByteArray("Lorem ipsum dolor sit amet &amp; more words. ").repeated(2000);
    for (int i = 0; document.size() < 30 * 1000 * 1000; ++i) {
        document += "<item><guid>" + QByteArray::number(i) + "</guid><title>Entry " +
                    QByteArray::number(i) + "</title><description>" + words +
                    "</description></item>";
    }
    return document + "</channel></rss>";
}

double threadCPUms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Feeds on several loopback servers and a store holding them.
struct World
{
    World(int feedCount, std::chrono::milliseconds latency, bool withETags)
    {
        for (int s = 0; s < serverCount; ++s) {
            servers.push_back(std::make_unique<test::LoopbackHttpServer>());
        }
        store = model::Store::open(dir.filePath(QStringLiteral("bench.db"))).store;
        downloader = std::make_unique<sync::Downloader>();
        queue = std::make_unique<sync::RefreshQueue>(*downloader);
        manager = std::make_unique<sync::RSSManager>(*queue);
        manager->modelContext = &store->mainContext();
        for (int feed = 0; feed < feedCount; ++feed) {
            test::LoopbackHttpServer& server = *servers[size_t(feed % serverCount)];
            const QByteArray path = "/feeds/" + QByteArray::number(feed) + ".xml";
            server.route(
                path,
                {.body = feedDocument(feed, itemsPerFeed),
                 .etag = withETags ? "\"v" + QByteArray::number(feed) + "\"" : QByteArray(),
                 .delay = latency});
            urls.push_back(server.url(path));
            store->mainContext().insert(model::makeFeed(
                urls.back().toString(), QStringLiteral("Feed %1").arg(feed, 5, 10, QChar(u'0'))));
        }
        store->mainContext().save();
    }

    ~World()
    {
        manager.reset();
        queue.reset();
        downloader.reset();
        if (serverThread.isRunning()) {
            for (auto& server : servers) {
                test::LoopbackHttpServer* raw = server.release();
                QMetaObject::invokeMethod(
                    raw, [raw] { delete raw; }, Qt::BlockingQueuedConnection);
            }
            serverThread.quit();
            serverThread.wait();
        }
    }

    Q_DISABLE_COPY_MOVE(World)

    void route(int feed, test::LoopbackHttpServer::Response response)
    {
        servers[size_t(feed % serverCount)]->route(urls[size_t(feed)].path().toLatin1(), response);
    }

    // After the routes are set: the servers answer from a thread of their own, so the GUI
    // thread's figures are the engine's (or the bare loop's) alone.
    void serveFromItsOwnThread()
    {
        for (auto& server : servers) {
            server->moveToThread(&serverThread);
        }
        serverThread.start();
    }

    QThread serverThread;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<test::LoopbackHttpServer>> servers;
    std::vector<QUrl> urls;
    std::unique_ptr<model::Store> store;
    std::unique_ptr<sync::Downloader> downloader;
    std::unique_ptr<sync::RefreshQueue> queue;
    std::unique_ptr<sync::RSSManager> manager;
};

// The same downloads through the bare network manager, 6 at once and 2 per server, nothing
// read or stored: the floor the engine is measured against.
void bareDownloads(QNetworkAccessManager& network,
                   const std::vector<QUrl>& urls,
                   const std::vector<QByteArray>& etags = {})
{
    std::deque<size_t> waiting;
    for (size_t i = 0; i < urls.size(); ++i) {
        waiting.push_back(i);
    }
    QHash<QString, int> perServer;
    int running = 0;
    size_t done = 0;
    QEventLoop loop;
    std::function<void()> startMore = [&] {
        for (auto it = waiting.begin(); it != waiting.end() && running < 6;) {
            const QUrl& url = urls[*it];
            const QString server = url.host() + u':' + QString::number(url.port());
            if (perServer[server] >= 2) {
                ++it;
                continue;
            }
            ++perServer[server];
            ++running;
            QNetworkRequest request(url);
            if (!etags.empty()) {
                request.setRawHeader("If-None-Match", etags[*it]);
            }
            QNetworkReply* reply = network.get(request);
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, server] {
                reply->readAll();
                reply->deleteLater();
                --perServer[server];
                --running;
                if (++done == urls.size()) {
                    loop.quit();
                } else {
                    startMore();
                }
            });
            it = waiting.erase(it);
        }
    };
    startMore();
    loop.exec();
}

// The same downloads through the engine's queue and downloader, nothing read or stored: what the
// engine's own network path costs beyond the bare one.
QCoro::Task<> queuedDownloads(sync::Downloader& downloader, std::vector<QUrl> urls)
{
    sync::RefreshQueue queue(downloader);
    std::vector<QCoro::Task<sync::DownloadResult>> running;
    for (const QUrl& url : urls) {
        sync::DownloadRequest request{.url = url};
        running.push_back(queue.fetch(std::move(request)));
    }
    for (auto& task : running) {
        co_await std::move(task);
    }
}

// The feeds refreshed one after another, as the manager used to.
QCoro::Task<> oneAfterAnother(sync::RSSManager& manager, std::vector<model::FeedPtr> feeds)
{
    for (const model::FeedPtr& feed : feeds) {
        co_await manager.refreshFeed(feed);
    }
}

template <typename Work>
double millisecondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Median of a few runs.
template <typename Work>
double medianOf(int runs, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(millisecondsOf(work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of two kinds of work run in turns, so that a machine busy for a moment weighs on both.
template <typename WorkA, typename WorkB>
std::pair<double, double> sideBySide(int runs, WorkA&& a, WorkB&& b)
{
    std::vector<double> timesA;
    std::vector<double> timesB;
    for (int i = 0; i < runs; ++i) {
        timesA.push_back(millisecondsOf(a));
        timesB.push_back(millisecondsOf(b));
    }
    std::sort(timesA.begin(), timesA.end());
    std::sort(timesB.begin(), timesB.end());
    return {timesA[timesA.size() / 2], timesB[timesB.size() / 2]};
}

void passes(std::chrono::milliseconds latency)
{
    World w(200, latency, false);
    w.serveFromItsOwnThread();
    QCoro::waitFor(w.manager->refreshAllFeeds()); // fills the store; the runs below are steady
    double cpu = 0;
    QNetworkAccessManager network;
    const auto [pass, bare] = sideBySide(
        5,
        [&] {
            const double before = threadCPUms();
            QCoro::waitFor(w.manager->refreshAllFeeds());
            w.store->mainContext().save(); // the batched save belongs to the pass
            cpu = threadCPUms() - before;
        },
        [&] { bareDownloads(network, w.urls); });
    const double queued =
        medianOf(3, [&] { QCoro::waitFor(queuedDownloads(*w.downloader, w.urls)); });
    std::printf("200 feeds x %d items, %lld ms latency: pass %.1f ms, bare downloads (6 at once, "
                "2 per server) %.1f ms, ratio %.2f; GUI-thread CPU %.2f ms per feed; the engine's "
                "queue and downloader alone %.1f ms\n",
                itemsPerFeed,
                qlonglong(latency.count()),
                pass,
                bare,
                pass / bare,
                cpu / 200.0,
                queued);
    if (latency.count() > 0) {
        const double serial = millisecondsOf([&] {
            QCoro::waitFor(oneAfterAnother(*w.manager, w.store->mainContext().fetchFeeds()));
        });
        std::printf("    one after another: %.0f ms, %.1fx the pass\n", serial, serial / pass);
    }
    std::fflush(stdout);
}

void linearGrowth()
{
    double perFeed[2] = {0, 0};
    const int counts[2] = {100, 1000};
    for (int i = 0; i < 2; ++i) {
        World w(counts[i], 0ms, false);
        w.serveFromItsOwnThread();
        QCoro::waitFor(w.manager->refreshAllFeeds());
        perFeed[i] = medianOf(5,
                              [&] {
                                  QCoro::waitFor(w.manager->refreshAllFeeds());
                                  w.store->mainContext().save();
                              }) /
                     counts[i];
    }
    std::printf("cost per feed: %.3f ms at 100 feeds, %.3f ms at 1000, ratio %.2f\n",
                perFeed[0],
                perFeed[1],
                perFeed[1] / perFeed[0]);
    std::fflush(stdout);
}

void unchangedFeeds()
{
    World w(200, 0ms, true);
    w.serveFromItsOwnThread();
    QCoro::waitFor(w.manager->refreshAllFeeds()); // stores the ETags
    QCoreApplication::processEvents();
    w.store->mainContext().save();
    int postsChanged = 0;
    QObject::connect(
        &w.store->mainContext(), &model::ModelContext::postsChanged, [&] { ++postsChanged; });
    std::vector<QByteArray> etags;
    for (int feed = 0; feed < 200; ++feed) {
        etags.push_back("\"v" + QByteArray::number(feed) + "\"");
    }
    QNetworkAccessManager network;
    const auto [pass, bare] = sideBySide(
        5,
        [&] {
            QCoro::waitFor(w.manager->refreshAllFeeds());
            w.store->mainContext().save();
        },
        [&] { bareDownloads(network, w.urls, etags); });
    std::printf("200 unchanged feeds (304): pass %.1f ms, bare conditional requests %.1f ms, "
                "ratio %.2f; post changes announced: %d\n",
                pass,
                bare,
                pass / bare,
                postsChanged);
    std::fflush(stdout);
}

void stallWithAHugeFeed()
{
    World w(200, 0ms, false);
    const QByteArray huge = hugeDocument();
    w.route(100, {.body = huge});
    w.serveFromItsOwnThread();
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5ms);
    QObject::connect(
        &probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    probe.start();
    sinceTick.start();
    const double pass = millisecondsOf([&] { QCoro::waitFor(w.manager->refreshAllFeeds()); });
    // The context saves the last results a moment later, on this thread: part of the pass.
    QElapsedTimer saving;
    saving.start();
    while ((w.store->mainContext().hasChanges() || w.manager->hasPendingStatus()) &&
           saving.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    longest = std::max(longest, sinceTick.elapsed());
    std::printf(
        "pass over 200 feeds with one of %.1f MB: %.0f ms; longest GUI-thread stall %lld ms\n",
        double(huge.size()) / 1e6,
        pass,
        qlonglong(longest));
    std::fflush(stdout);
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.value(1).toLong() * 4; // pages of 4 KiB
}

void endlessBody()
{
    for (const qint64 buffer : {qint64(256 * 1024), qint64(0)}) {
        // The server on a thread of its own, so it keeps sending while the GUI thread is busy.
        std::promise<QUrl> address;
        QEventLoop* serverLoop = nullptr;
        std::mutex loopMutex;
        std::unique_ptr<QThread> serverThread(QThread::create([&] {
            test::LoopbackHttpServer server;
            server.route("/endless", {.endless = true});
            QEventLoop loop;
            {
                const std::lock_guard lock(loopMutex);
                serverLoop = &loop;
            }
            address.set_value(server.url("/endless"));
            loop.exec();
        }));
        serverThread->start();
        const QUrl url = address.get_future().get();

        sync::Downloader downloader({.readBufferBytes = buffer});
        const long idle = residentKiB();
        std::atomic<long> peak{idle};
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak.load(), residentKiB());
                std::this_thread::sleep_for(1ms);
            }
        });
        // A GUI thread busy now and then (drawing, a large merge): data keeps arriving meanwhile.
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [] { std::this_thread::sleep_for(100ms); });
        busy.start(150ms);
        const sync::DownloadResult result = QCoro::waitFor(downloader.fetch(url));
        busy.stop();
        sampling = false;
        sampler.join();
        {
            const std::lock_guard lock(loopMutex);
            QMetaObject::invokeMethod(serverLoop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        serverThread->wait();
        std::printf("endless body, read buffer %s: ended with \"%s\"; peak %.1f MiB above idle\n",
                    buffer > 0 ? "256 KiB" : "unbounded (Qt's default)",
                    qPrintable(result.errorText),
                    double(peak - idle) / 1024.0);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The loopback servers are reached directly, also where the system names a proxy.
    const QByteArray noProxy = qgetenv("no_proxy");
    qputenv("no_proxy", noProxy + (noProxy.isEmpty() ? "" : ",") + "127.0.0.1,localhost");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tramlo-bench-refresh"));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.path().toLocal8Bit());

    // One scenario by name (e.g. for a profiler), or all of them.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto wanted = [&](const char* name) {
        return only.isEmpty() || only == QLatin1String(name);
    };
    if (wanted("endless")) {
        endlessBody(); // first, while the process is small
    }
    if (wanted("latency")) {
        passes(50ms);
    }
    if (wanted("pass")) {
        passes(0ms);
    }
    if (wanted("growth")) {
        linearGrowth();
    }
    if (wanted("unchanged")) {
        unchangedFeeds();
    }
    if (wanted("stall")) {
        stallWithAHugeFeed();
    }
    return 0;
}
