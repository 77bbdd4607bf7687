// The downloader against a real HTTP server on 127.0.0.1: bodies, statuses, redirects, gzip, the
// disk cache, the silence timeout and the size cap.

#include "sync/Downloader.h"

#include "support/LoopbackHttpServer.h"
#include "support/ResponsivenessProbe.h"
#include "support/TestMain.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::sync::Downloader;
using tramlo::sync::DownloaderOptions;
using tramlo::sync::DownloadError;
using tramlo::sync::DownloadResult;
using tramlo::test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

// The failures table stores this type through Qt's meta-type system. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<DownloadError>)

namespace {

// The tests compare this byte for byte and do not parse it, so a channel without entries is
// enough.
const QByteArray feedBody = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>";

// Filler for the size and timing tests, where only the length counts.
QByteArray bytes(qsizetype size)
{
    return QByteArray(size, 'x');
}

} // namespace

class DownloaderTest : public QObject
{
    Q_OBJECT

private:
    // Held by the fixture and not by a test, so cleanup() can destroy it after a check has
    // returned early, and a test can destroy it while a download is still waiting.
    std::unique_ptr<Downloader> m_downloader;

    // A fresh downloader for each test, so none sees another's state.
    Downloader& downloader(DownloaderOptions options = {})
    {
        // Destroys the old downloader before the new one is built; the assignment alone would let
        // both exist for a moment.
        m_downloader.reset();
        m_downloader = std::make_unique<Downloader>(options);
        // The reference is good only until the next call of downloader() or until cleanup(). A
        // test that needs two fetches from one downloader must keep it and not call this again.
        return *m_downloader;
    }

    // A feed on the local disk, which no download may ever read.
    QTemporaryDir m_localFolder;
    // Filled in by initTestCase(). The file goes away with m_localFolder, which removes its
    // directory when destroyed.
    QString m_localFeed;

private Q_SLOTS:

    // Runs once, ahead of the tests and their data functions, so
    // neverReadsAddressesOffTheWeb_data() can already use the path. If a check fails here, QTest
    // runs none of the tests.
    void initTestCase()
    {
        QVERIFY(m_localFolder.isValid());
        m_localFeed = m_localFolder.filePath(u"local.xml"_s);
        QFile file(m_localFeed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The word "Local" is the marker that redirectOffTheWebIsRefused() looks for in a body.
        // The text reaches the disk at the latest when the QFile closes at the end of this
        // function.
        file.write("<rss><channel><title>Local</title></channel></rss>");
    }

    // QTest calls this after each test and each data row, also after a failed check. The test's
    // own server is a local variable, so it is already gone when the downloader is destroyed here.
    void cleanup() { m_downloader.reset(); }

    void fetchesTheBodyWithTheAppsUserAgent()
    {
        LoopbackHttpServer server;
        server.route("/feed.xml", {.body = feedBody});
        // waitFor runs an event loop until the coroutine has finished, so network events are still
        // delivered while the test reads as straight code.
        const DownloadResult result = QCoro::waitFor(downloader().fetch(server.url("/feed.xml")));
        QVERIFY(!result.error);
        QCOMPARE(result.body, feedBody);
        QCOMPARE(result.finalURL, server.url("/feed.xml"));
        QCOMPARE(server.hits("/feed.xml"), 1);
        // The version macro is a string literal joined on at compile time, so the expected value
        // follows the build.
        QCOMPARE(server.lastRequest("/feed.xml").headers.value("user-agent"),
                 QByteArray("Tramlo Feed/" TRAMLO_VERSION));
    }

    // Each row pairs one server answer and one size cap with the exact error and text that
    // failures() must get back.
    void failures_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<qint64>("maxBodyBytes");
        QTest::addColumn<std::optional<DownloadError>>("error");
        QTest::addColumn<QString>("errorText");

        // QTest requires the type of a streamed value to match its column exactly. A bare
        // DownloadError would not fit the optional column, and for the same reason the caps below
        // are written as qint64(4096).
        const std::optional<DownloadError> status = DownloadError::HTTPStatus;
        const std::optional<DownloadError> tooLarge = DownloadError::TooLarge;
        const qint64 noCap = 32 * 1024 * 1024;
        QTest::newRow("404") << Response{.status = 404, .body = "<html>gone</html>"} << noCap
                             << status << u"The server answered 404 Not Found"_s;
        // The status decides, even when the body would make a valid feed.
        QTest::newRow("503 with a feed body")
            << Response{.status = 503, .body = feedBody} << noCap << status
            << u"The server answered 503 Service Unavailable"_s;
        QTest::newRow("500") << Response{.status = 500} << noCap << status
                             << u"The server answered 500 Internal Server Error"_s;
        // 5000 bytes against a cap of 4096. The text gives the cap and not the body size: 4096 /
        // 1048576 is 0.00390625, shown with three significant digits.
        QTest::newRow("declared length over the cap")
            << Response{.body = bytes(5000)} << qint64(4096) << tooLarge
            << u"The document is larger than 0.00391 MiB"_s;
        // With no length announced, the excess shows only by counting the bytes that arrive.
        QTest::newRow("undeclared length over the cap")
            << Response{.body = bytes(5000), .omitContentLength = true} << qint64(4096) << tooLarge
            << u"The document is larger than 0.00391 MiB"_s;
        // Five pieces of 1000 bytes: the third brings the total to 3000, past the cap of 2500,
        // while the body is still being sent. 2500 / 1048576 gives the 0.00238 in the text.
        QTest::newRow("trickled body over the cap")
            << Response{.body = bytes(5000),
                        .chunkSize = 1000,
                        .chunkInterval = 5ms,
                        .omitContentLength = true}
            << qint64(2500) << tooLarge << u"The document is larger than 0.00238 MiB"_s;
    }

    void failures()
    {
        QFETCH(Response, response);
        QFETCH(qint64, maxBodyBytes);
        QFETCH(std::optional<DownloadError>, error);
        QFETCH(QString, errorText);

        LoopbackHttpServer server;
        server.route("/doc", response);
        const DownloadResult result =
            QCoro::waitFor(downloader({.maxBodyBytes = maxBodyBytes}).fetch(server.url("/doc")));
        QCOMPARE(result.error, error);
        QCOMPARE(result.errorText, errorText);
        // Neither the server's error page nor the part read before the cap was passed may reach
        // the caller.
        QVERIFY(result.body.isEmpty());
    }

    void errorStatusAfterACachedCopyIsStillAFailure()
    {
        LoopbackHttpServer server;
        server.route("/feed.xml", {.body = feedBody});
        // Both fetches must use the same downloader; a second call of downloader() would start
        // afresh and have nothing left over from the first.
        Downloader& http = downloader();
        QCOMPARE(QCoro::waitFor(http.fetch(server.url("/feed.xml"))).body, feedBody);
        server.route("/feed.xml", {.status = 503});
        const DownloadResult result = QCoro::waitFor(http.fetch(server.url("/feed.xml")));
        QCOMPARE(result.error, std::optional(DownloadError::HTTPStatus));
        QCOMPARE(result.errorText, u"The server answered 503 Service Unavailable"_s);
        QVERIFY(result.body.isEmpty());
    }

    void bodyExactlyAtTheCapIsKept()
    {
        LoopbackHttpServer server;
        // The cap is the largest size allowed: 4096 bytes pass a cap of 4096, so a comparison with
        // "at least" in place of "more than" would fail here.
        server.route("/doc", {.body = bytes(4096)});
        const DownloadResult result =
            QCoro::waitFor(downloader({.maxBodyBytes = 4096}).fetch(server.url("/doc")));
        QVERIFY(!result.error);
        QCOMPARE(result.body.size(), 4096);
    }

    void refusedConnectionIsANetworkError()
    {
        QUrl closed;
        {
            // The server lives only for this block. Its address outlives it, which leaves a URL
            // whose port nobody listens on any more.
            LoopbackHttpServer gone;
            closed = gone.url("/feed.xml");
        }
        const DownloadResult result = QCoro::waitFor(downloader().fetch(closed));
        QCOMPARE(result.error, std::optional(DownloadError::Network));
        // The wording is left open here; the caller just has to get some text to show.
        QVERIFY(!result.errorText.isEmpty());
    }

    void silentServerTimesOut()
    {
        LoopbackHttpServer server;
        server.route("/hang", {.neverAnswer = true});
        const DownloadResult result =
            QCoro::waitFor(downloader({.silenceTimeout = 200ms}).fetch(server.url("/hang")));
        QCOMPARE(result.error, std::optional(DownloadError::Timeout));
        QCOMPARE(result.errorText, u"No answer from the server for 0.2 s"_s);
        // One hit shows that the request did reach the server and that the timeout did not lead to
        // a second try.
        QCOMPARE(server.hits("/hang"), 1);
    }

    void slowButSteadyBodyIsNotATimeout()
    {
        // Each piece arrives well within the timeout, though the whole takes longer than it.
        LoopbackHttpServer server;
        const QByteArray body = bytes(3000);
        // 3000 bytes in pieces of 100 make 30 pieces, and at 50 ms apart they take about 1.5 s,
        // longer than the 1 s limit. The test passes only if the limit counts the silence since
        // the last data and not the whole download.
        server.route("/trickle", {.body = body, .chunkSize = 100, .chunkInterval = 50ms});
        const DownloadResult result =
            QCoro::waitFor(downloader({.silenceTimeout = 1000ms}).fetch(server.url("/trickle")));
        QVERIFY2(!result.error, qPrintable(result.errorText));
        QCOMPARE(result.body, body);
    }

    void followsRedirects()
    {
        LoopbackHttpServer server;
        server.route("/feed.xml", {.body = feedBody});
        // Two hops, one permanent and one temporary: /old leads to /moved and that to /feed.xml.
        // The result must name the last address, not the one asked for.
        server.redirect("/old", "/moved", 301);
        server.redirect("/moved", "/feed.xml", 302);
        const DownloadResult result = QCoro::waitFor(downloader().fetch(server.url("/old")));
        QVERIFY(!result.error);
        QCOMPARE(result.body, feedBody);
        QCOMPARE(result.finalURL, server.url("/feed.xml"));
    }

    void neverReadsAddressesOffTheWeb_data()
    {
        QTest::addColumn<QUrl>("url");
        // This file exists and can be read, so a downloader that opened it would return a body and
        // fail the test.
        QTest::newRow("file") << QUrl::fromLocalFile(m_localFeed);
        QTest::newRow("data") << QUrl(u"data:application/rss+xml,%3Crss%2F%3E"_s);
        QTest::newRow("qrc") << QUrl(u"qrc:/anything.xml"_s);
    }

    void neverReadsAddressesOffTheWeb()
    {
        QFETCH(QUrl, url);
        const DownloadResult result = QCoro::waitFor(downloader().fetch(url));
        QCOMPARE(result.error, std::optional(DownloadError::Network));
        QCOMPARE(result.errorText, u"Only http and https addresses are fetched"_s);
        QVERIFY(result.body.isEmpty());
    }

    void redirectOffTheWebIsRefused()
    {
        LoopbackHttpServer server;
        // The first address is plain http and passes the check on the scheme; only the target of
        // the redirect leaves the web, so that has to be checked as well.
        server.redirect("/feed.xml", QUrl::fromLocalFile(m_localFeed).toEncoded());
        const DownloadResult result = QCoro::waitFor(downloader().fetch(server.url("/feed.xml")));
        // Any error will do, since the refusal may be reported differently from that of a direct
        // address.
        QVERIFY(result.error);
        QVERIFY(!result.body.contains("Local"));
    }

    void decompressesGzip()
    {
        LoopbackHttpServer server;
        // Repeated text shrinks well, so the compressed bytes differ clearly from the plain body
        // that the result must equal.
        const QByteArray body = feedBody.repeated(50);
        server.route("/feed.xml", {.body = body, .gzip = true});
        const DownloadResult result = QCoro::waitFor(downloader().fetch(server.url("/feed.xml")));
        QVERIFY(!result.error);
        QCOMPARE(result.body, body);
        QVERIFY(server.lastRequest("/feed.xml").headers.value("accept-encoding").contains("gzip"));
    }

    // Each row names the conditional header expected on the second request and its exact value. An
    // empty value means that the header must be missing and the second answer a full one.
    void sendsTheValidatorsExactlyAsReceived_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        // Weak, with odd spacing: sent back byte for byte, never normalised.
        QTest::newRow("ETag") << Response{.body = feedBody, .etag = "W/\"v1  x\""}
                              << QByteArray("if-none-match") << QByteArray("W/\"v1  x\"");
        const QByteArray date = "Tue, 10 Jun 2025 04:00:00 GMT";
        QTest::newRow("Last-Modified") << Response{.body = feedBody, .lastModified = date}
                                       << QByteArray("if-modified-since") << date;
        // Freshness alone never skips the server, and without validators nothing is conditional.
        QTest::newRow("max-age only")
            << Response{.body = feedBody, .headers = {{"Cache-Control", "max-age=600"}}}
            << QByteArray("if-none-match") << QByteArray();
    }

    void sendsTheValidatorsExactlyAsReceived()
    {
        QFETCH(Response, response);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);

        LoopbackHttpServer server;
        server.route("/feed.xml", response);
        Downloader& http = downloader();
        const DownloadResult first = QCoro::waitFor(http.fetch(server.url("/feed.xml")));
        QVERIFY2(!first.error, qPrintable(first.errorText));
        QCOMPARE(first.body, feedBody);
        QVERIFY(!first.isNotModified);

        // The validators travel through the caller: they come out of the first result and go back
        // in with the next request, as the store does between refreshes.
        const DownloadResult second =
            QCoro::waitFor(http.fetch({.url = server.url("/feed.xml"),
                                       .etag = first.etag,
                                       .lastModified = first.lastModified}));
        QVERIFY2(!second.error, qPrintable(second.errorText));
        QCOMPARE(server.hits("/feed.xml"), 2);
        // A header that was not sent reads as an empty value, which is what the max-age row
        // expects.
        QCOMPARE(server.lastRequest("/feed.xml").headers.value(header), value);
        // Unchanged: no body at all, nothing kept on disk to stand in for it.
        QCOMPARE(second.isNotModified, !value.isEmpty());
        QCOMPARE(second.body.isEmpty(), !value.isEmpty());
        // A 304 is a success without a body and not an HTTPStatus error, although it is not a 200.
        QCOMPARE(second.httpStatus, value.isEmpty() ? 200 : 304);
    }

    void errorStatusAfterARevalidatedCopyIsStillAFailure()
    {
        LoopbackHttpServer server;
        server.route("/feed.xml", {.body = feedBody, .etag = "\"v1\""});
        Downloader& http = downloader();
        const DownloadResult first = QCoro::waitFor(http.fetch(server.url("/feed.xml")));
        // The quotes are part of the tag and are kept, because If-None-Match has to send them
        // back.
        QCOMPARE(first.etag, u"\"v1\""_s);
        server.route("/feed.xml", {.status = 503});
        const DownloadResult result =
            QCoro::waitFor(http.fetch({.url = server.url("/feed.xml"), .etag = first.etag}));
        QCOMPARE(result.error, std::optional(DownloadError::HTTPStatus));
        QCOMPARE(result.errorText, u"The server answered 503 Service Unavailable"_s);
        QVERIFY(result.body.isEmpty());
        // A 503 in reply to a conditional request must not pass for "unchanged", or the caller
        // would record a success.
        QVERIFY(!result.isNotModified);
    }

    void eventLoopTurnsWhileADownloadWaits()
    {
        LoopbackHttpServer server;
        server.route("/slow", {.body = feedBody, .delay = 300ms});
        tramlo::test::ResponsivenessProbe probe;
        const DownloadResult result = QCoro::waitFor(downloader().fetch(server.url("/slow")));
        QVERIFY(!result.error);
        // The answer is held back for 300 ms. A fetch that blocked this thread meanwhile would
        // keep the event loop from turning; on failure the message shows the tick count.
        QVERIFY2(probe.ticks() >= 3, qPrintable(QString::number(probe.ticks())));
    }

    void destroyingTheDownloaderEndsItsDownloads()
    {
        LoopbackHttpServer server;
        server.route("/hang", {.neverAnswer = true});
        // The awaiting code resumes while the downloader closes and asks for one more download.
        auto twice = [](Downloader& http, QUrl url) -> QCoro::Task<QList<DownloadResult>> {
            const DownloadResult first = co_await http.fetch(url);
            const DownloadResult second = co_await http.fetch(url);
            co_return QList<DownloadResult>{first, second};
        };
        // A QCoro task starts at once and returns here at its first wait. The coroutine takes the
        // URL by value because this temporary is gone by the time it resumes.
        auto task = twice(downloader(), server.url("/hang"));
        // Waits until the request has arrived, so that the reset below hits a download in progress
        // and not one still to be sent.
        QTRY_COMPARE_WITH_TIMEOUT(server.hits("/hang"), 1, 10000);
        // The task still holds a reference to this downloader, so both of its fetches must be
        // settled before the destructor is done.
        m_downloader.reset();
        const QList<DownloadResult> results = QCoro::waitFor(std::move(task));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].error, std::optional(DownloadError::Cancelled));
        QCOMPARE(results[1].error, std::optional(DownloadError::Cancelled));
        // Still one hit: the second fetch was cancelled without sending a request.
        QCOMPARE(server.hits("/hang"), 1);
    }
};

TRAMLO_TEST_MAIN(DownloaderTest)

#include "DownloaderTest.moc"
