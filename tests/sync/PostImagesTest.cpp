// A post's images: fetched through the queue without cookies or Referer, cached, and refused
// like feed icons when they are no honest bitmap.

#include "sync/PostImages.h"

#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include "sync/Downloader.h"
#include "sync/RefreshQueue.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using tramlo::sync::PostImages;
using tramlo::test::LoopbackHttpServer;

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright, because a QBuffer has no file name whose suffix could tell it.
    image.save(&buffer, "PNG");
    return bytes;
}

// A small PNG whose header claims `width` × `height`: decoding it would take gigabytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray bytes = png(1, 1);
    // The IHDR chunk's width and height follow the signature (8), length (4) and type (4).
    qToBigEndian(width, bytes.data() + 16);
    // PNG stores integers big-endian, so 100,000 goes in as the bytes 00 01 86 A0 whatever the
    // machine's own order. Only the header changes; the pixel data is still that of one pixel.
    qToBigEndian(height, bytes.data() + 20);
    return bytes;
}

// The member order matters: the queue is built on the downloader, and `images` needs `dir` for its
// folder and the queue for its downloads. Destruction runs the other way, so the images go before
// the queue they call and the folder goes last.
struct ImageFixture
{
    QTemporaryDir dir;
    LoopbackHttpServer server;
    tramlo::sync::Downloader downloader;
    tramlo::sync::RefreshQueue queue{downloader};
    // The images get their downloads through this function and know nothing of the queue. It
    // captures `this`, so the fixture has to stay where it was built.
    PostImages images{
        [this](tramlo::sync::DownloadRequest request) { return queue.fetch(std::move(request)); },
        dir.filePath(u"images"_s)};
};

} // namespace

class PostImagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void imageIsFetchedWithoutCookieOrReferrerAndCached()
    {
        ImageFixture f;
        // The feed's server sets a cookie on the app's one network manager.
        f.server.route("/feed.xml",
                       {.body = "<rss/>", .headers = {{"Set-Cookie", "session=secret; Path=/"}}});
        f.server.route("/a.png", {.body = png(40, 20), .headers = {{"Content-Type", "image/png"}}});
        QCoro::waitFor(f.downloader.fetch(f.server.url("/feed.xml")));
        // The first answer sets the cookie and the second request sends it back. The check below
        // proves the cookie is live; otherwise the image request would lack one for no good
        // reason.
        QCoro::waitFor(f.downloader.fetch(f.server.url("/feed.xml")));
        QCOMPARE(f.server.lastRequest("/feed.xml").headers.value("cookie"), "session=secret");

        const QImage image = QCoro::waitFor(f.images.load(f.server.url("/a.png")));
        QCOMPARE(image.size(), QSize(40, 20));
        const LoopbackHttpServer::Request request = f.server.lastRequest("/a.png");
        QVERIFY2(!request.headers.contains("cookie"), request.headers.value("cookie").constData());
        QVERIFY(!request.headers.contains("referer"));
        QVERIFY(request.headers.value("user-agent").startsWith("Tramlo"));

        // The second showing comes from the cache folder.
        QCOMPARE(QCoro::waitFor(f.images.load(f.server.url("/a.png"))).size(), QSize(40, 20));
        // Two loads, one request: the second never reached the server.
        QCOMPARE(f.server.hits("/a.png"), 1);
        QCOMPARE(QDir(f.images.folder()).entryList(QDir::Files).size(), 1);
    }

    void unacceptableImagesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                                           "height=\"10\"><rect width=\"10\" height=\"10\"/></svg>")
                             << QByteArray("image/svg+xml");
        // 100,000 × 100,000 is 10,000,000,000 pixels, or 40 GB at four bytes each, claimed by a
        // file made from a single pixel.
        QTest::newRow("decompression bomb")
            << pngClaiming(100'000, 100'000) << QByteArray("image/png");
        // One byte past the limit, the smallest body that is too large.
        QTest::newRow("over 5 MiB")
            << QByteArray(PostImages::maxImageBytes + 1, 'x') << QByteArray("image/png");
        QTest::newRow("not an image")
            << QByteArray("<html>hello</html>") << QByteArray("text/html");
    }

    void unacceptableImagesAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        ImageFixture f;
        f.server.route("/x", {.body = body, .headers = {{"Content-Type", type}}});
        // A refusal shows as a null image; there is no error value to look at.
        QVERIFY(QCoro::waitFor(f.images.load(f.server.url("/x"))).isNull());
        QVERIFY(QDir(f.images.folder()).entryList(QDir::Files).isEmpty()); // nothing kept
    }

    void redirectToAFileIsRefused()
    {
        ImageFixture f;
        f.server.redirect("/moved.png", "file:///etc/passwd");
        QVERIFY(QCoro::waitFor(f.images.load(f.server.url("/moved.png"))).isNull());
        // The same address given directly, so the refusal can't hang on the redirect alone.
        QVERIFY(QCoro::waitFor(f.images.load(QUrl(u"file:///etc/passwd"_s))).isNull());
    }

    void wideImagesAreDecodedAtABoundedWidth()
    {
        // Decoding is static and needs neither server nor cache folder. The source is exactly
        // twice the bound wide, so an image passed through unscaled would fail.
        const QImage image = PostImages::decodeNow(png(PostImages::maxDecodedWidth * 2, 10));
        QCOMPARE(image.width(), PostImages::maxDecodedWidth);
    }

    void cacheStaysWithinItsCap()
    {
        QTemporaryDir dir;
        LoopbackHttpServer server;
        tramlo::sync::Downloader downloader;
        const QByteArray body = png(300, 300);
        // The last argument is the cap, here room for two copies of the body. The downloads skip
        // the queue, as only the folder's size matters.
        PostImages images(
            [&](tramlo::sync::DownloadRequest request) {
                return downloader.fetch(std::move(request));
            },
            dir.filePath(u"images"_s),
            body.size() * 2);
        for (const char* path : {"/1.png", "/2.png", "/3.png", "/4.png"}) {
            server.route(path, {.body = body});
            QVERIFY(!QCoro::waitFor(images.load(server.url(path))).isNull());
        }
        QVERIFY(images.cacheSize() <= body.size() * 2);
        // Four images of equal size were loaded and two remain. Asking for exactly two also rules
        // out a cache that stays small by emptying itself.
        QCOMPARE(QDir(images.folder()).entryList(QDir::Files).size(), 2);
    }
};

TRAMLO_TEST_MAIN(PostImagesTest)

#include "PostImagesTest.moc"
