// The refresh queue over real loopback servers: the bounds counted on the servers themselves,
// the order downloads start in, a hanging server holding up only its own downloads, and
// cancelling waiting and running downloads.

#include "sync/RefreshQueue.h"

#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::sync::Downloader;
using tramlo::sync::DownloadError;
using tramlo::sync::DownloadResult;
using tramlo::sync::QueueLimits;
using tramlo::sync::RefreshQueue;
using tramlo::test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

const QByteArray body = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>";

// Starts every download at once; their results in the order asked for.
QCoro::Task<std::vector<DownloadResult>> fetchAll(RefreshQueue& queue, QList<QUrl> urls)
{
    // The tasks start as soon as fetch() is called, so this loop puts every download into the
    // queue before the first co_await suspends. urls is taken by value because the coroutine
    // outlives the call; queue is only a reference and must live until the task is done.
    std::vector<QCoro::Task<DownloadResult>> running;
    for (const QUrl& url : urls) {
        running.push_back(queue.fetch({.url = url}));
    }
    std::vector<DownloadResult> results;
    for (auto& task : running) {
        // Awaited in the order asked for, not the order finished, so results[i] belongs to urls[i]
        // even when a later download ends first.
        results.push_back(co_await std::move(task));
    }
    co_return results;
}

} // namespace

// Each test that downloads declares its servers first, then the Downloader, then the RefreshQueue.
// Locals are destroyed in reverse, so the queue goes before the downloader it refers to, and both
// go before the servers.
class RefreshQueueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    // The queue is built without limits here, so the rows pin its defaults: two downloads per
    // server and six in all. The total peak is the smaller of six and servers times the peak on
    // one. Three servers reach 3 * 2 = 6; five could reach 10 but stop at 6; ten servers with one
    // download each also stop at 6, with a peak of 1 on each.
    void neverExceedsItsBounds_data()
    {
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("perServer"); // downloads asked of each server
        QTest::addColumn<int>("peakOnOneServer");
        QTest::addColumn<int>("peakInAll");
        QTest::newRow("one server") << 1 << 10 << 2 << 2;
        QTest::newRow("three servers") << 3 << 5 << 2 << 6;
        QTest::newRow("five servers") << 5 << 4 << 2 << 6;
        QTest::newRow("ten servers, one each") << 10 << 1 << 1 << 6;
    }

    void neverExceedsItsBounds()
    {
        QFETCH(int, servers);
        QFETCH(int, perServer);
        QFETCH(int, peakOnOneServer);
        QFETCH(int, peakInAll);

        std::vector<std::unique_ptr<LoopbackHttpServer>> hosts;
        QList<QUrl> urls;
        int peak = 0; // requests being answered across all servers, at any arrival
        for (int s = 0; s < servers; ++s) {
            // Held by pointer, so a server stays at the same address when the vector grows and the
            // reference taken below stays good.
            hosts.push_back(std::make_unique<LoopbackHttpServer>());
            LoopbackHttpServer& host = *hosts.back();
            // Runs at each arrival on any of the servers and adds up what all of them are
            // answering. The bound on the total can only be seen this way, since no single server
            // knows about the others.
            host.route("/feed", [&](const LoopbackHttpServer::Request&) {
                int answering = 0;
                for (auto& each : hosts) {
                    answering += each->answering();
                }
                peak = std::max(peak, answering);
                // The delay keeps answers open long enough to overlap. With instant answers a
                // download could end before the next one arrives, and the peaks would stay below
                // the bounds.
                return Response{.body = body, .delay = 150ms};
            });
        }
        // Interleaved, as feeds sorted by title fall on their servers.
        for (int i = 0; i < perServer; ++i) {
            for (auto& host : hosts) {
                urls.append(host->url("/feed"));
            }
        }
        Downloader downloader;
        RefreshQueue queue(downloader);
        const auto results = QCoro::waitFor(fetchAll(queue, urls));

        QCOMPARE(int(results.size()), servers * perServer);
        for (const DownloadResult& result : results) {
            QVERIFY2(!result.error, qPrintable(result.errorText));
        }
        for (auto& host : hosts) {
            // Every download reaches its server exactly once: none is dropped while waiting and
            // none is sent twice.
            QCOMPARE(host->hits("/feed"), perServer);
            QVERIFY2(host->peakAnswering() <= 2,
                     qPrintable(QString::number(host->peakAnswering())));
            QVERIFY(host->peakAnswering() >= 1);
        }
        int busiest = 0;
        for (auto& host : hosts) {
            busiest = std::max(busiest, host->peakAnswering());
        }
        QCOMPARE(busiest, peakOnOneServer); // the bound is used, not only kept
        QCOMPARE(peak, peakInAll);
        // With all results in, both counts must be back at zero; a slot not given back would show
        // up here.
        QCOMPARE(queue.runningCount(), 0);
        QCOMPARE(queue.waitingCount(), 0);
    }

    void hangingServerHoldsUpOnlyItsOwnDownloads()
    {
        LoopbackHttpServer hanging;
        hanging.route("/feed", {.neverAnswer = true});
        LoopbackHttpServer healthy;
        healthy.route("/feed", {.body = body});
        // The silence timeout is far longer than the 10-second waits below, so the hanging
        // downloads can't time out and free their places during the test.
        Downloader downloader({.silenceTimeout = 60s});
        RefreshQueue queue(downloader);

        // The hanging server's three come first, as in title order; only two may run there.
        QList<QUrl> urls{hanging.url("/feed"), hanging.url("/feed"), hanging.url("/feed")};
        // Twelve downloads are more than fit at once, so the healthy server gets them all only if
        // its places are handed on while the other server hangs.
        for (int i = 0; i < 12; ++i) {
            urls.append(healthy.url("/feed"));
        }
        // Kept in a variable and not waited for: fetchAll awaits the hanging downloads first, so
        // this task can't finish here.
        auto all = fetchAll(queue, urls);
        QTRY_COMPARE_WITH_TIMEOUT(healthy.hits("/feed"), 12, 10000);
        QCOMPARE(hanging.hits("/feed"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(queue.runningCount(), 2, 10000); // the last answers land
        // Of 15 downloads 12 are done and 2 hang. The third to the hanging server still waits
        // although only 2 of the 6 places are taken, because its own server is full.
        QCOMPARE(queue.waitingCount(), 1);
        QVERIFY(!all.isReady());
    }

    void startsInTheOrderAskedFor()
    {
        LoopbackHttpServer server;
        QList<QByteArray> arrivals;
        server.route("/a", [&](const auto&) {
            arrivals.append("a");
            return Response{.body = body};
        });
        server.route("/b", [&](const auto&) {
            arrivals.append("b");
            return Response{.body = body};
        });
        server.route("/c", [&](const auto&) {
            arrivals.append("c");
            return Response{.body = body};
        });
        server.route("/d", [&](const auto&) {
            arrivals.append("d");
            return Response{.body = body};
        });
        Downloader downloader;
        // One download at a time makes the order of arrival the order of starting. With several
        // running, two connections could reach the server in either order.
        RefreshQueue queue(downloader, QueueLimits{.running = 1, .perServer = 1});
        QCoro::waitFor(fetchAll(
            queue, {server.url("/a"), server.url("/b"), server.url("/c"), server.url("/d")}));
        QCOMPARE(arrivals, QList<QByteArray>({"a", "b", "c", "d"}));
    }

    void cancelEndsWaitingAndRunningDownloadsOfItsGroup()
    {
        LoopbackHttpServer server;
        server.route("/hang", {.neverAnswer = true});
        server.route("/feed", {.body = body});
        Downloader downloader;
        // With a single place the first download holds it and the next two must wait, which gives
        // one running and one waiting download in the group, plus a waiting one outside it.
        RefreshQueue queue(downloader, QueueLimits{.running = 1, .perServer = 1});
        const quint64 group = downloader.newCancelGroup();
        auto running = queue.fetch({.url = server.url("/hang"), .cancelGroup = group});
        auto waiting = queue.fetch({.url = server.url("/feed"), .cancelGroup = group});
        auto other = queue.fetch({.url = server.url("/feed")});
        // Waits until the request has reached the server, so that the cancel meets a download that
        // is really under way.
        QTRY_COMPARE_WITH_TIMEOUT(server.hits("/hang"), 1, 10000);
        QCOMPARE(queue.waitingCount(), 2);

        queue.cancel(group);
        // Both end with a result that carries Cancelled, the running one and the one that never
        // started, so whoever awaits them goes on.
        QCOMPARE(QCoro::waitFor(std::move(running)).error, std::optional(DownloadError::Cancelled));
        QCOMPARE(QCoro::waitFor(std::move(waiting)).error, std::optional(DownloadError::Cancelled));
        // Can only finish if cancelling the running download gave its place back, since the queue
        // runs one at a time.
        const DownloadResult untouched = QCoro::waitFor(std::move(other));
        QVERIFY2(!untouched.error, qPrintable(untouched.errorText));
        QCOMPARE(server.hits("/feed"), 1); // only the other group's
    }

    void destroyingTheQueueEndsItsWaitingDownloads()
    {
        LoopbackHttpServer server;
        server.route("/hang", {.neverAnswer = true});
        Downloader downloader;
        // The downloader is a separate local that outlives the queue, so the queue can be
        // destroyed while a download is still running.
        auto queue =
            std::make_unique<RefreshQueue>(downloader, QueueLimits{.running = 1, .perServer = 1});
        auto running = queue->fetch({.url = server.url("/hang")});
        auto waiting = queue->fetch({.url = server.url("/hang")});
        QTRY_COMPARE_WITH_TIMEOUT(server.hits("/hang"), 1, 10000);
        // The waiting download has to be completed as the queue goes; otherwise whoever awaits it
        // would wait forever.
        queue.reset();
        QCOMPARE(QCoro::waitFor(std::move(waiting)).error, std::optional(DownloadError::Cancelled));
        QVERIFY(!running.isReady()); // a running download is the downloader's to end
    }

    // The key is the lower-case host with the port always written out. A port missing from the URL
    // becomes the scheme's default, so http on Example.com gives example.com:80, while https on
    // the same host is a different server with port 443.
    void serverIsHostAndPort_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("server");
        QTest::newRow("http default") << QUrl(u"http://Example.com/feed"_s) << u"example.com:80"_s;
        QTest::newRow("https default")
            << QUrl(u"https://example.com/feed"_s) << u"example.com:443"_s;
        QTest::newRow("own port") << QUrl(u"http://127.0.0.1:8080/x"_s) << u"127.0.0.1:8080"_s;
    }

    void serverIsHostAndPort()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, server);
        QCOMPARE(RefreshQueue::serverOf(url), server);
    }
};

TRAMLO_TEST_MAIN(RefreshQueueTest)

#include "RefreshQueueTest.moc"
