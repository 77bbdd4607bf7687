// The downloader against hostile and unusual servers on 127.0.0.1: bodies that never end, a
// trickle, a huge header, broken compression, redirect chains, TLS spoken to a plain port,
// cancelling, and what the server asks of us (Retry-After). The limits are shortened through
// DownloaderOptions so each case takes well under a second.

#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include "sync/Downloader.h"
#include "sync/HTTPText.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::sync::Downloader;
using tramlo::sync::DownloaderOptions;
using tramlo::sync::DownloadError;
using tramlo::sync::DownloadResult;
using tramlo::test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

// Runs a Downloader against answers scripted on a loopback server and checks the DownloadResult
// that comes back: the kind of error, its exact text, and fields such as the final address or the
// retry time. The download tests make their own server and downloader, so hit counts and cancel
// groups don't carry over between rows. One pair of functions needs no network and calls
// readRetryAfter() directly. The types declared here travel through QtTest's data tables, which
// store their cells as QVariant values.
Q_DECLARE_METATYPE(std::optional<DownloadError>)
Q_DECLARE_METATYPE(DownloaderOptions)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

const QByteArray feedBody = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>";

// Short limits for every case; each row changes what it tests.
DownloaderOptions quick()
{
    // The expected messages quote these numbers, so changing one means changing the texts: 1024 *
    // 1024 bytes is reported as 1 MiB, 1024 bytes per second as 1 KiB/s, 300 ms as 0.3 s. At that
    // floor a window has to bring about 307 bytes; a server sending one byte every 50 ms manages
    // about 6. The window is also much shorter than the silence timeout and the deadline, so the
    // rate check gets its turn first.
    return {.silenceTimeout = 2s,
            .overallDeadline = 5s,
            .rateWindow = 300ms,
            .minimumBytesPerSecond = 1024,
            .maxBodyBytes = 1024 * 1024};
}

} // namespace

// QtTest pairs slots by name: it calls the one ending in _data first to fill a table, then runs
// the slot without the suffix once for each row. Renaming one of a pair means renaming the other.
class DownloadLimitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void hostileAnswersEndWithAClearMessage_data()
    {
        // The values streamed into a row must follow the order of these columns, and QFETCH finds
        // a column by the name of the variable it declares.
        QTest::addColumn<Response>("response");
        QTest::addColumn<DownloaderOptions>("options");
        QTest::addColumn<std::optional<DownloadError>>("error");
        QTest::addColumn<QString>("errorText");

        // A streamed value must have exactly the type of its column, so the enumerators are
        // wrapped in std::optional here instead of being streamed bare.
        const std::optional<DownloadError> tooLarge = DownloadError::TooLarge;
        const std::optional<DownloadError> timeout = DownloadError::Timeout;
        QTest::newRow("endless body") << Response{.endless = true} << quick() << tooLarge
                                      << u"The document is larger than 1 MiB"_s;
        QTest::newRow("chunked endless body")
            << Response{.chunked = true, .endless = true} << quick() << tooLarge
            << u"The document is larger than 1 MiB"_s;
        // One byte every 50 ms restarts the silence timer each time; the rate floor ends it.
        QTest::newRow("trickle") << Response{.body = QByteArray(2000, 'x'),
                                             .chunkSize = 1,
                                             .chunkInterval = 50ms}
                                 << quick() << timeout
                                 << u"The server sent less than 1 KiB/s for 0.3 s"_s;
        // Fast enough for the floor, but it would take 2.5 s in all.
        DownloaderOptions shortDeadline = quick();
        // 2000 bytes every 50 ms is 40,000 bytes per second, far above the floor of 1024, and the
        // 100,000 bytes in all stay under the size cap. That leaves the deadline as the limit that
        // ends it, after roughly a quarter of the 50 pieces.
        shortDeadline.overallDeadline = 600ms;
        QTest::newRow("steady but endless in practice")
            << Response{.body = QByteArray(100'000, 'x'), .chunkSize = 2000, .chunkInterval = 50ms}
            << shortDeadline << timeout << u"The download took longer than 0.6 s"_s;
        // Qt reads a huge header section slowly (over a second here, many more on a busy machine
        // with sanitizers) before giving up on it: no limit of ours may end it first.
        DownloaderOptions patient = quick();
        patient.silenceTimeout = 20s;
        patient.overallDeadline = 60s;
        patient.rateWindow = 20s;
        QTest::newRow("1 MB header line")
            << Response{.body = feedBody, .headers = {{"X-Padding", QByteArray(1 << 20, 'a')}}}
            << patient << std::optional(DownloadError::Network)
            << u"The server's answer was malformed"_s;
        // About as many bytes as the row above, but spread over 1000 fields of 1000 bytes each, so
        // no single line is large and only the total is.
        QList<std::pair<QByteArray, QByteArray>> manyFields;
        for (int i = 0; i < 1000; ++i) {
            manyFields.append({"X-Padding-" + QByteArray::number(i), QByteArray(1000, 'a')});
        }
        QTest::newRow("1 MB of header fields")
            << Response{.body = feedBody, .headers = manyFields} << patient
            << std::optional(DownloadError::Network) << u"The server's answer was malformed"_s;
        // The short limits are enough here, since this is less than a tenth of the header bytes in
        // the two rows above.
        QTest::newRow("70 KB of header fields Qt would keep")
            << Response{.body = feedBody,
                        .headers = {{"X-A", QByteArray(35'000, 'a')},
                                    {"X-B", QByteArray(35'000, 'b')}}}
            << quick() << std::optional(DownloadError::Network)
            << u"The server's answer was malformed"_s;
    }

    void hostileAnswersEndWithAClearMessage()
    {
        QFETCH(Response, response);
        QFETCH(DownloaderOptions, options);
        QFETCH(std::optional<DownloadError>, error);
        QFETCH(QString, errorText);

        LoopbackHttpServer server;
        server.route("/doc", response);
        Downloader downloader(options);
        const DownloadResult result = QCoro::waitFor(downloader.fetch(server.url("/doc")));
        // QCOMPARE leaves the function at the first mismatch, so comparing the text first makes a
        // failing row show a readable message.
        QCOMPARE(result.errorText, errorText);
        QCOMPARE(result.error, error);
        // An endless body has delivered plenty of bytes by the time it is stopped; none of them
        // may be handed on as if they were a document.
        QVERIFY(result.body.isEmpty());
    }

    void brokenCompressionSaysWhy()
    {
        LoopbackHttpServer server;
        // The header is set by hand and the server's own gzip option stays off, so the plain text
        // goes out under a false label.
        server.route("/doc",
                     {.body = "this is not gzip at all, only text",
                      .headers = {{"Content-Encoding", "gzip"}}});
        Downloader downloader(quick());
        const DownloadResult result = QCoro::waitFor(downloader.fetch(server.url("/doc")));
        QCOMPARE(result.error, std::optional(DownloadError::Network));
        QVERIFY2(result.errorText.startsWith(u"Decompression failed: "_s),
                 qPrintable(result.errorText));
        // The reason after the prefix must be longer than three characters. Its wording is left
        // open, so only an empty or token reason fails.
        QVERIFY2(result.errorText.size() > u"Decompression failed: "_s.size() + 3,
                 qPrintable(result.errorText));
    }

    void reasonPhraseIsTheServersOnlyWhenPlainText_data()
    {
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("its own words")
            << QByteArray("Slow Down Please") << u"The server answered 503 Slow Down Please"_s;
        // The whole phrase is replaced by the standard one for 503. Dropping just the control
        // characters would leave "Busy" and the rest of the sequences behind, and fail this row.
        QTest::newRow("terminal escapes") << QByteArray("Busy\x1b]0;owned\x07\x1b[2J")
                                          << u"The server answered 503 Service Unavailable"_s;
        // Every character is printable here, so the length alone has to cause the replacement.
        QTest::newRow("very long")
            << QByteArray(500, 'a') << u"The server answered 503 Service Unavailable"_s;
    }

    void reasonPhraseIsTheServersOnlyWhenPlainText()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QString, errorText);
        LoopbackHttpServer server;
        server.route("/doc", {.status = 503, .reason = reason});
        Downloader downloader(quick());
        const DownloadResult result = QCoro::waitFor(downloader.fetch(server.url("/doc")));
        QCOMPARE(result.error, std::optional(DownloadError::HTTPStatus));
        QCOMPARE(result.errorText, errorText);
        // The status stays available as a number even when the text doesn't use the server's
        // phrase.
        QCOMPARE(result.httpStatus, 503);
    }

    void tlsAgainstAPlainServerSaysSo()
    {
        LoopbackHttpServer server;
        server.route("/feed.xml", {.body = feedBody});
        QUrl url = server.url("/feed.xml");
        // Only the scheme changes. The address keeps its explicit port, so the TLS handshake goes
        // to the server that speaks plain HTTP.
        url.setScheme(u"https"_s);
        Downloader downloader(quick());
        const DownloadResult result = QCoro::waitFor(downloader.fetch(url));
        QCOMPARE(result.error, std::optional(DownloadError::Network));
        QCOMPARE(result.errorText,
                 u"This server doesn't offer HTTPS; try the address with http://"_s);
    }

    void redirectChainIsPermanentOnlyWhenEveryHopIs_data()
    {
        QTest::addColumn<QList<int>>("chain");
        QTest::addColumn<bool>("isPermanentMove");
        // With no hop at all there is nothing permanent to report, so an empty chain counts as
        // false although no hop in it is temporary.
        QTest::newRow("no redirect") << QList<int>{} << false;
        QTest::newRow("301") << QList<int>{301} << true;
        QTest::newRow("308") << QList<int>{308} << true;
        QTest::newRow("301 then 308") << QList<int>{301, 308} << true;
        // This row and the next put the temporary hop last and first, so looking at only one end
        // of the chain would get one of them wrong.
        QTest::newRow("301 then 302") << QList<int>{301, 302} << false;
        QTest::newRow("302 then 301") << QList<int>{302, 301} << false;
        QTest::newRow("303") << QList<int>{303} << false;
        QTest::newRow("307") << QList<int>{307} << false;
    }

    void redirectChainIsPermanentOnlyWhenEveryHopIs()
    {
        QFETCH(QList<int>, chain);
        QFETCH(bool, isPermanentMove);
        LoopbackHttpServer server;
        server.route("/final.xml", {.body = feedBody});
        QByteArray from = "/start";
        // Each hop redirects to the next and the last one to the document. For {301, 302} this
        // gives /start with 301 to /hop0, then /hop0 with 302 to /final.xml.
        for (qsizetype hop = 0; hop < chain.size(); ++hop) {
            const QByteArray to = hop + 1 == chain.size() ? QByteArray("/final.xml")
                                                          : "/hop" + QByteArray::number(hop);
            server.redirect(from, to, chain[hop]);
            from = to;
        }
        // The loop added no route for an empty chain, so /start must serve the feed itself or it
        // would answer 404.
        if (chain.isEmpty()) {
            server.route("/start", {.body = feedBody});
        }
        Downloader downloader(quick());
        const DownloadResult result = QCoro::waitFor(downloader.fetch(server.url("/start")));
        QVERIFY2(!result.error, qPrintable(result.errorText));
        QCOMPARE(result.body, feedBody);
        QCOMPARE(result.isPermanentMove, isPermanentMove);
        QCOMPARE(result.finalURL, server.url(chain.isEmpty() ? "/start" : "/final.xml"));
    }

    void redirectLoopEnds()
    {
        LoopbackHttpServer server;
        server.redirect("/a", "/b", 301);
        server.redirect("/b", "/a", 301);
        Downloader downloader(quick());
        const DownloadResult result = QCoro::waitFor(downloader.fetch(server.url("/a")));
        QCOMPARE(result.error, std::optional(DownloadError::Network));
        QCOMPARE(result.errorText, u"The server redirected too often"_s);
        // The first request plus ten followed redirects make 11, shared between the two paths as 6
        // and 5. The redirect in the eleventh answer is not followed.
        QCOMPARE(server.hits("/a") + server.hits("/b"), 11);
    }

    void cancellingAGroupEndsOnlyItsDownloads()
    {
        LoopbackHttpServer server;
        server.route("/hang", {.neverAnswer = true});
        // The delay leaves time for the other group to be cancelled while this download is still
        // waiting for its answer.
        server.route("/slow", {.body = feedBody, .delay = 200ms});
        Downloader downloader(quick());
        const quint64 group = downloader.newCancelGroup();
        auto cancelled = downloader.fetch({.url = server.url("/hang"), .cancelGroup = group});
        auto other = downloader.fetch(
            {.url = server.url("/slow"), .cancelGroup = downloader.newCancelGroup()});
        // Waiting for the hit turns the event loop until the request has arrived, so cancel() acts
        // on a download in progress and not on one that has yet to be sent.
        QTRY_COMPARE_WITH_TIMEOUT(server.hits("/hang"), 1, 10000);
        downloader.cancel(group);
        const DownloadResult result = QCoro::waitFor(std::move(cancelled));
        QCOMPARE(result.error, std::optional(DownloadError::Cancelled));
        QCOMPARE(result.errorText, u"The download was cancelled"_s);
        // Later downloads of the group never reach the server; other groups go on.
        const DownloadResult later =
            QCoro::waitFor(downloader.fetch({.url = server.url("/slow"), .cancelGroup = group}));
        QCOMPARE(later.error, std::optional(DownloadError::Cancelled));
        const DownloadResult untouched = QCoro::waitFor(std::move(other));
        QVERIFY2(!untouched.error, qPrintable(untouched.errorText));
        // The one hit belongs to the download of the other group. Had the later fetch in the
        // cancelled group been sent, there would be two.
        QCOMPARE(server.hits("/slow"), 1);
    }

    void retryAfterIsReadFromA429Or503_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("secondsFromNow"); // -1: none
        QTest::newRow("429, seconds") << 429 << QByteArray("120") << qint64(120);
        QTest::newRow("503, seconds") << 503 << QByteArray("7200") << qint64(7200);
        QTest::newRow("429, none") << 429 << QByteArray() << qint64(-1);
        QTest::newRow("404 ignores it") << 404 << QByteArray("120") << qint64(-1);
    }

    void retryAfterIsReadFromA429Or503()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, secondsFromNow);
        LoopbackHttpServer server;
        Response response{.status = status};
        // Without a value the header is left out entirely, so the "none" row tests a missing
        // Retry-After and not an empty one.
        if (!retryAfter.isEmpty()) {
            response.headers = {{"Retry-After", retryAfter}};
        }
        server.route("/doc", response);
        Downloader downloader(quick());
        // The downloader reads the clock itself at some moment during the fetch, so the exact
        // result can't be predicted. Taking the time on both sides gives a range: for "120" it
        // must lie between before + 120 s and after + 120 s.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const DownloadResult result = QCoro::waitFor(downloader.fetch(server.url("/doc")));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(result.error, std::optional(DownloadError::HTTPStatus));
        // Settles first whether there should be a time at all; the range below is checked only
        // when there is one.
        QCOMPARE(result.retryAfter.has_value(), secondsFromNow >= 0);
        if (result.retryAfter) {
            QVERIFY(*result.retryAfter >= before.addSecs(secondsFromNow));
            QVERIFY(*result.retryAfter <= after.addSecs(secondsFromNow));
        }
    }

    void readsRetryAfterValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        const QDateTime now(QDate(2026, 12, 22), QTime(8, 0), Qt::UTC);
        QTest::newRow("seconds") << u"3600"_s << std::optional(now.addSecs(3600));
        // Zero is a valid value that means now, unlike the negative, unreadable and empty ones
        // below, which give no time.
        QTest::newRow("zero") << u"0"_s << std::optional(now);
        // A date stands for itself: the result is 09:30 whatever the value of now, while 3600
        // seconds counts from it and gives 09:00.
        QTest::newRow("HTTP date")
            << u"Tue, 22 Dec 2026 09:30:00 GMT"_s
            << std::optional(QDateTime(QDate(2026, 12, 22), QTime(9, 30), Qt::UTC));
        QTest::newRow("negative") << u"-5"_s << std::optional<QDateTime>();
        QTest::newRow("garbage") << u"soon"_s << std::optional<QDateTime>();
        QTest::newRow("empty") << QString() << std::optional<QDateTime>();
    }

    void readsRetryAfterValues()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<QDateTime>, expected);
        // Must be the same moment as in the data function, since the expected times for values in
        // seconds were worked out from that one.
        const QDateTime now(QDate(2026, 12, 22), QTime(8, 0), Qt::UTC);
        QCOMPARE(tramlo::sync::readRetryAfter(value, now), expected);
    }
};

TRAMLO_TEST_MAIN(DownloadLimitsTest)

#include "DownloadLimitsTest.moc"
