/*
 * Checks that a feed's icon reaches the screen once it has been fetched. A feed is saved in a
 * temporary store, a loopback server offers its favicon, and the icon store supplies a list model
 * that the sidebar draws. The row is examined before and after one icon update, both through the
 * model's decoration role and by counting green pixels in a grab of the painted widget.
 */
#include "FeedIconRowTest.h"

#include "support/LoopbackHttpServer.h"

#include "model/LiveQuery.h"
#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/FeedIcons.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"

#include <QBuffer>
#include <QCoroTask>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using tramlo::sync::FeedIcons;

namespace {

QByteArray greenPNG()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts pixels close to pure green; the margins (green above 200, red and blue below 60) leave
// room for blended edges. QRect's bottom and right are inclusive, hence <=, and the area must lie
// inside the image.
int greenPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() > 200 && c.red() < 60 && c.blue() < 60;
        }
    }
    return count;
}

} // namespace

void FeedIconRowTest::init()
{
    // Any warning fails the test, except one beginning with the size-hints message, which the
    // lookahead excludes. It is set in init because it lasts for one test function.
    QTest::failOnWarning(
        QRegularExpression(u"^(?!This plugin does not support propagateSizeHints\\(\\)).*"_s));
}

void FeedIconRowTest::rowsShowTheGenericSymbolUntilTheIconArrives()
{
    QTemporaryDir dir;
    auto opened = tramlo::model::Store::open(dir.filePath(u"store.sqlite"_s));
    QVERIFY(opened.store);
    auto& context = opened.store->mainContext();
    tramlo::test::LoopbackHttpServer server;
    server.route("/feed.xml",
                 {.body = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>"});
    server.route("/favicon.ico", {.body = greenPNG()});
    const auto feed = tramlo::model::makeFeed(server.url("/feed.xml").toString(), u"Green"_s);
    context.insert(feed);
    QVERIFY(context.save());
    tramlo::sync::Downloader downloader(tramlo::sync::DownloaderOptions{
        .silenceTimeout = std::chrono::seconds(30), .maxBodyBytes = 1024 * 1024});
    FeedIcons icons([&downloader](QUrl url, qint64) { return downloader.fetch(url); },
                    dir.filePath(u"icons"_s));
    tramlo::ui::FeedListModel model(*tramlo::model::feedsByTitle(context, &context));
    model.setIcons(&icons);
    tramlo::ui::FeedSidebar sidebar;
    sidebar.setModel(&model);
    sidebar.resize(300, 200);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    const QRect leadingEdge(0, 0, 60, 50); // where the first row's icon is drawn

    const QIcon before = model.data(model.index(0), Qt::DecorationRole).value<QIcon>();
    QVERIFY(!before.isNull()); // the generic symbol
    QCOMPARE(greenPixels(before.pixmap(16).toImage(), QRect(0, 0, 16, 16)), 0);
    QCOMPARE(greenPixels(sidebar.viewport()->grab().toImage(), leadingEdge), 0);

    // Attached only now, so the count below covers just this update.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QCoro::waitFor(icons.update(feed));

    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{Qt::DecorationRole});
    const QIcon after = model.data(model.index(0), Qt::DecorationRole).value<QIcon>();
    // A 16 × 16 icon has 256 pixels, so more than 200 means nearly all of it is green.
    QVERIFY(greenPixels(after.pixmap(16).toImage(), QRect(0, 0, 16, 16)) > 200);
    // Drawn at the row's leading edge, left of the title.
    const QImage row = sidebar.viewport()->grab().toImage();
    QVERIFY(greenPixels(row, leadingEdge) > 100);
    QCOMPARE(greenPixels(row, QRect(60, 0, 240, 50)), 0);
}
