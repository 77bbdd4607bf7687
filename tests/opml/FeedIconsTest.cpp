/*
 * Drives the icon store against a loopback server and checks which image it settles on, which it
 * refuses and what it keeps on disk. Apart from the row-size test, each test builds an
 * IconFixture, routes a feed document and some responses, takes the feed record from feedAt and
 * waits for one or more updates. It then looks at the resulting icon and, where requests matter,
 * at the server's hit counts. Green marks the image that should win, red one that should not.
 * Decoding limits are also checked directly through decodeNow.
 */
#include "FeedIconsTest.h"

#include "support/LoopbackHttpServer.h"

#include "parsing/ParsedFeed.h"
#include "sync/Downloader.h"
#include "sync/FeedIcons.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using tramlo::sync::FeedIcons;
using tramlo::test::LoopbackHttpServer;

namespace {

// One flat colour lets a test tell images apart by a single centre pixel, even after scaling.
QByteArray png(QColor colour, int edge, const char* format = "PNG")
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An .ico file holding one PNG image, its directory claiming 256 square as it must for any
// larger one.
QByteArray icoHolding(const QByteArray& pngBytes)
{
    QByteArray ico = QByteArray::fromHex("000001000100"); // reserved, icon, one image
    ico += QByteArray::fromHex("0000000001002000");       // 256 × 256, 1 plane, 32 bits
    const auto littleEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // The entry ends with the image's byte length and its offset: 6 bytes of header plus this
    // 16-byte entry put the PNG at 22.
    ico += littleEndian(quint32(pngBytes.size())) + littleEndian(22);
    return ico + pngBytes;
}

// A feed document; `extra` goes into the channel (an <image>, a <link>).
QByteArray feed(const QByteArray& extra)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>" + extra +
           "<item><title>One</title></item></channel></rss>";
}

QByteArray page(const QByteArray& head)
{
    return "<!DOCTYPE html><html><head><title>Site</title>" + head +
           "</head><body>Hello</body></html>";
}

// One downloader, one icon store in a fresh folder, and the server.
struct IconFixture
{
    // Members are built in this order and destroyed in reverse, so the downloader outlives the
    // icon store whose fetch function uses it. That function captures `this`, so a fixture must
    // not be copied or moved.
    QTemporaryDir dir;
    LoopbackHttpServer server;
    tramlo::sync::Downloader downloader{tramlo::sync::DownloaderOptions{
        .silenceTimeout = std::chrono::seconds(30), .maxBodyBytes = 32 * 1024 * 1024}};
    FeedIcons icons{[this](QUrl url, qint64 maxBytes) -> QCoro::Task<tramlo::sync::DownloadResult> {
                        auto result = co_await downloader.fetch(url);
                        // The downloader's own cap is 32 MiB, so the limit the icon store passes
                        // is applied here, after the download. An over-long body becomes an error
                        // with nothing left to decode.
                        if (!result.error && result.body.size() > maxBytes) {
                            result.error = tramlo::sync::DownloadError::TooLarge;
                            result.body.clear();
                        }
                        co_return result;
                    },
                    dir.filePath(u"icons"_s)};

    // Serves a feed document at `path`; feedAt() then gives its record.
    void routeFeed(const QByteArray& path, const LoopbackHttpServer::Response& response)
    {
        // Kept so that feedAt can parse the document without a request, which would show up in the
        // hit counts.
        documents.insert(path, response.body);
        server.route(path, response);
    }

    // The feed's record as a refresh of its document left it: its home page and the icon the
    // document names.
    tramlo::model::FeedPtr feedAt(const QByteArray& path)
    {
        // Copied into a Feed of its own so that the two fields below can be set. The path must
        // have gone through routeFeed first; otherwise an empty document is parsed.
        auto feed = std::make_shared<tramlo::model::Feed>(
            *tramlo::model::makeFeed(server.url(path).toString(), u"T"_s));
        const tramlo::parsing::ParsedFeed parsed =
            tramlo::parsing::readFeedDocument(documents.value(path), server.url(path));
        feed->homePage = parsed.homePage;
        feed->iconURL = parsed.iconURL;
        return feed;
    }

    QHash<QByteArray, QByteArray> documents;
};

QColor centre(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

void FeedIconsTest::iconComesFromTheFirstSourceThatHasOne_data()
{
    QTest::addColumn<QByteArray>("channel");  // what the feed's channel holds besides a title
    QTest::addColumn<QByteArray>("homePage"); // served at /site/ ; empty: none
    QTest::addColumn<QByteArray>("expected"); // the route whose image becomes the icon
    QTest::addColumn<QList<QByteArray>>("untouched"); // routes never asked for

    // {site} is swapped for the running server's root in the test body, since the address is known
    // only once the server exists.
    const QByteArray siteLink = "<link>{site}/site/</link>";
    QTest::newRow("the document's own image")
        << QByteArray("<image><url>{site}/own.png</url></image>") + siteLink
        << page("<link rel=\"icon\" href=\"/linked.png\">") << QByteArray("/own.png")
        << QList<QByteArray>{"/site/", "/linked.png", "/favicon.ico"};
    // With 32 pixels wanted, 16 is too small and 48 beats 192 as the nearest that is large enough.
    // The scalable icon is passed over while a sized one exists.
    QTest::newRow("the home page's link, the smallest that fits the row")
        << siteLink
        << page("<link rel=\"icon\" sizes=\"16x16\" href=\"/16.png\">"
                "<link rel=\"icon\" sizes=\"192x192\" href=\"/192.png\">"
                "<link rel=\"shortcut icon\" sizes=\"48x48\" href=\"/48.png\">"
                "<link rel=\"icon\" sizes=\"any\" href=\"/any.svg\">")
        << QByteArray("/48.png")
        << QList<QByteArray>{"/16.png", "/192.png", "/any.svg", "/favicon.ico"};
    QTest::newRow("the home page's one sizeless link")
        << siteLink << page("<link rel=\"ICON\" href=\"linked.png\">")
        << QByteArray("/site/linked.png") << QList<QByteArray>{"/favicon.ico"};
    QTest::newRow("the home page host's favicon.ico")
        << siteLink << page("") << QByteArray("/favicon.ico") << QList<QByteArray>{};
    QTest::newRow("no home page: the feed host's favicon.ico")
        << QByteArray() << QByteArray() << QByteArray("/favicon.ico")
        << QList<QByteArray>{"/site/"};
    // The image is named but cannot be decoded, so the search must go on to the home page and stop
    // there without asking for the favicon.
    QTest::newRow("the document's image is broken: the next source")
        << QByteArray("<image><url>{site}/broken.png</url></image>") + siteLink
        << page("<link rel=\"icon\" href=\"/linked.png\">") << QByteArray("/linked.png")
        << QList<QByteArray>{"/favicon.ico"};
}

void FeedIconsTest::iconComesFromTheFirstSourceThatHasOne()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, homePage);
    QFETCH(QByteArray, expected);
    QFETCH(QList<QByteArray>, untouched);

    IconFixture f;
    const QByteArray site = f.server.url("/").toString().toUtf8().chopped(1);
    f.routeFeed("/feed.xml", {.body = feed(channel.replace("{site}", site))});
    if (!homePage.isEmpty()) {
        f.server.route("/site/", {.body = homePage, .headers = {{"Content-Type", "text/html"}}});
    }
    f.server.route("/broken.png", {.body = "not an image at all"});
    // Every candidate is an image of its own colour; only the expected one is green.
    for (const char* route : {"/own.png",
                              "/linked.png",
                              "/site/linked.png",
                              "/16.png",
                              "/192.png",
                              "/48.png",
                              "/favicon.ico"}) {
        f.server.route(route, {.body = png(expected == route ? Qt::green : Qt::red, 48)});
    }
    // Replaces the PNG the loop put here with an .ico file, so the favicon cases also go through
    // that format.
    f.server.route("/favicon.ico",
                   {.body = png(expected == "/favicon.ico" ? Qt::green : Qt::red, 16, "ICO")});
    const auto subscribed = f.feedAt("/feed.xml");
    QSignalSpy changed(&f.icons, &FeedIcons::iconChanged);

    QCoro::waitFor(f.icons.update(subscribed));

    QCOMPARE(changed.count(), 1);
    const QImage icon = f.icons.icon(subscribed->id);
    QVERIFY(!icon.isNull());
    QVERIFY(icon.width() <= FeedIcons::iconPixels && icon.height() <= FeedIcons::iconPixels);
    QCOMPARE(centre(icon), QColor(Qt::green));
    QCOMPARE(f.server.hits(expected), 1);
    QCOMPARE(f.server.hits("/feed.xml"), 0); // the document is read by refreshes, never here
    for (const QByteArray& route : untouched) {
        QVERIFY2(f.server.hits(route) == 0, route.constData());
    }
}

void FeedIconsTest::brokenOrHostileImagesGiveNoIcon_data()
{
    QTest::addColumn<QByteArray>("body"); // served as /favicon.ico

    QTest::newRow("text") << QByteArray("<html>404</html>");
    QTest::newRow("empty") << QByteArray();
    // Sixty bytes keep the 8-byte signature and the 25-byte header chunk, so the size is readable
    // but the pixel data is incomplete.
    QTest::newRow("a PNG cut in half") << png(Qt::blue, 64).left(60);
    // Width and height start at byte 16: 8 of signature, then 4 of chunk length and 4 of chunk
    // type. Each becomes hex 000186a0, which is 100,000.
    QByteArray huge = png(Qt::blue, 8);
    // The header claims 100,000 by 100,000 pixels (the IHDR width and height, then its CRC).
    huge.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));
    QTest::newRow("a PNG claiming 100,000 pixels square") << huge;
    // A 4096 × 4096 PNG of one colour is 60 KB and would unpack to 64 MB: refused from its
    // header, as an .ico holding it is from the PNG's own header.
    const QByteArray bomb = png(Qt::blue, 4096);
    QTest::newRow("a 4096 square PNG") << bomb;
    QTest::newRow("an ICO holding a 4096 square PNG") << icoHolding(bomb);
    // One pixel past the limit; the row-size test accepts exactly 1024.
    QTest::newRow("a 1025 square PNG") << png(Qt::blue, 1025);
    // A good image followed by padding, so only the length can be the reason to refuse it.
    QTest::newRow("larger than 1 MiB") << png(Qt::blue, 16) + QByteArray(1024 * 1024 + 1, '\0');
    QTest::newRow("an SVG with entities")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                      "<text>&b;</text></svg>");
}

void FeedIconsTest::brokenOrHostileImagesGiveNoIcon()
{
    QFETCH(QByteArray, body);

    IconFixture f;
    f.routeFeed("/feed.xml", {.body = feed("")});
    f.server.route("/favicon.ico", {.body = body});
    const auto subscribed = f.feedAt("/feed.xml");
    QSignalSpy changed(&f.icons, &FeedIcons::iconChanged);

    QCoro::waitFor(f.icons.update(subscribed));

    QCOMPARE(f.server.hits("/favicon.ico"), 1);
    QCOMPARE(changed.count(), 0);
    QVERIFY(f.icons.icon(subscribed->id).isNull());
    // Decoding refuses the same bytes without the download step, so the limits do not rest on the
    // fetch function's size check alone.
    QVERIFY(FeedIcons::decodeNow(body).isNull());
}

void FeedIconsTest::iconsUpTo1024AreShownAtTheRowSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");

    QImage wide(1024, 512, QImage::Format_ARGB32);
    wide.fill(Qt::green);
    QByteArray wideJPEG;
    QBuffer buffer(&wideJPEG);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "JPEG");
    // Larger images shrink until the longer side is 32 and keep their shape: 1024 × 512 is divided
    // by 32 to give 32 × 16. Smaller ones, like the 16 square PNG, are not enlarged.
    QTest::newRow("a 1024 square PNG") << png(Qt::green, 1024) << QSize(32, 32);
    QTest::newRow("a 1024 × 512 JPEG") << wideJPEG << QSize(32, 16);
    QTest::newRow("an ICO holding a 64 square PNG")
        << icoHolding(png(Qt::green, 64)) << QSize(32, 32);
    QTest::newRow("a 16 square PNG stays 16") << png(Qt::green, 16) << QSize(16, 16);
}

void FeedIconsTest::iconsUpTo1024AreShownAtTheRowSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);

    const QImage icon = FeedIcons::decodeNow(bytes);

    QCOMPARE(icon.size(), shown);
    // Only green is compared, because JPEG is lossy and need not return red and blue as exactly 0.
    QCOMPARE(icon.pixelColor(icon.width() / 2, icon.height() / 2).green(), 255);
}

void FeedIconsTest::aFeedIsLookedAtAgainOnlyAfterAWeek()
{
    IconFixture f;
    f.routeFeed("/feed.xml", {.body = feed("")});
    f.server.route("/favicon.ico", {.status = 404});
    const auto subscribed = f.feedAt("/feed.xml");

    QCoro::waitFor(f.icons.update(subscribed)); // none found: remembered as such
    QCoro::waitFor(f.icons.update(subscribed));
    // Two updates made one request: the first left a .none marker for this feed and the second
    // honoured it.
    QCOMPARE(f.server.hits("/favicon.ico"), 1);

    // Eight days later the site has one.
    const QString marker =
        QDir(f.icons.folder()).filePath(subscribed->id.toString(QUuid::WithoutBraces) + u".none"_s);
    QFile file(marker);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The marker's modification time says when the feed was last looked at, so setting it back
    // eight days gets past the one-week wait without waiting. A file must be open for its time to
    // be changed.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-8),
                             QFileDevice::FileModificationTime));
    file.close();
    f.server.route("/favicon.ico", {.body = png(Qt::green, 16)});

    QCoro::waitFor(f.icons.update(subscribed));
    QCOMPARE(f.server.hits("/favicon.ico"), 2);
    QCOMPARE(centre(f.icons.icon(subscribed->id)), QColor(Qt::green));
    QVERIFY(!QFile::exists(marker));
}

void FeedIconsTest::iconsAreReadBackFromTheCacheFolder()
{
    IconFixture f;
    f.routeFeed("/feed.xml", {.body = feed("")});
    f.server.route("/favicon.ico", {.body = png(Qt::green, 100)});
    const auto subscribed = f.feedAt("/feed.xml");
    QCoro::waitFor(f.icons.update(subscribed));

    // A second store on the same folder whose fetch fails every time, so whatever icon it returns
    // must come from the files the first one wrote.
    FeedIcons later(
        [](QUrl, qint64) -> QCoro::Task<tramlo::sync::DownloadResult> {
            tramlo::sync::DownloadResult none;
            none.error = tramlo::sync::DownloadError::Network;
            co_return none;
        },
        f.icons.folder());

    const QImage icon = later.icon(subscribed->id);
    QCOMPARE(icon.size(), QSize(FeedIcons::iconPixels, FeedIcons::iconPixels)); // scaled, kept
    QCOMPARE(centre(icon), QColor(Qt::green));
    QCoro::waitFor(later.update(subscribed)); // fresh: nothing is asked for again
    QCOMPARE(f.server.hits("/favicon.ico"), 1);
}

void FeedIconsTest::onlyWebAddressesAreFetched()
{
    IconFixture f;
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(u"secret.png"_s);
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png(Qt::red, 16));
    file.close();
    // Both the image and the home page are file addresses, leaving the feed's own host as the one
    // usable source. The local file is a valid red PNG, so reading it would turn the icon red.
    f.routeFeed("/feed.xml",
                {.body = feed("<image><url>" + QUrl::fromLocalFile(secret).toEncoded() +
                              "</url></image><link>file:///etc/</link>")});
    f.server.route("/favicon.ico", {.body = png(Qt::green, 16)});
    const auto subscribed = f.feedAt("/feed.xml");

    QCoro::waitFor(f.icons.update(subscribed));

    // The file: addresses were passed over; the feed host's favicon came instead.
    QCOMPARE(centre(f.icons.icon(subscribed->id)), QColor(Qt::green));
}
