/*
 * Runs the whole application in this process against a temporary store and, where feeds are
 * fetched, a local HTTP server. Each test opens the app on a store in its own folder, starts an
 * import, an export or a refresh, and then checks the window, the store, the written file or the
 * server's hit count. The work finishes asynchronously, so most checks poll with QTRY macros,
 * which keep the event loop turning. The folder and server are declared before the app, so they
 * are destroyed after it.
 */
#include "SubscriptionMenuTest.h"

#include "support/LoopbackHttpServer.h"

#include "app/Tramlo_FeedApp.h"
#include "model/Store.h"
#include "parsing/OPML.h"
#include "sync/FeedIcons.h"
#include "ui/ContentView.h"
#include "ui/FeedSidebar.h"
#include "ui/ImportSheet.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using tramlo::app::Tramlo_FeedApp;
using tramlo::test::LoopbackHttpServer;

namespace {

// The title goes in unescaped, so it must hold no markup characters. The single item gives each
// feed exactly one post, which the import test counts.
QByteArray rss(const QByteArray& title)
{
    return "<rss version=\"2.0\"><channel><title>" + title +
           "</title><item><title>Post</title><link>http://example.com/p</link></item>"
           "</channel></rss>";
}

// False on a failed open or a short write. The file closes on return, so the bytes are written out
// before the caller hands the path to the app.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file dialog the action opened, answered with `path`.
bool answerFileDialog(Tramlo_FeedApp& app, const QString& path)
{
    QFileDialog* dialog = nullptr;
    // The assignment inside the condition is intended: qWaitFor turns the event loop and asks
    // again until the lookup gives a non-null dialog, or gives up after its default 5 s.
    if (!QTest::qWaitFor([&] { return (dialog = app.window().findChild<QFileDialog*>()); })) {
        return false;
    }
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept"); // as the dialog's own Open button does
    return true;
}

} // namespace

void SubscriptionMenuTest::initTestCase()
{
    Tramlo_FeedApp::configureApplication();
}

void SubscriptionMenuTest::init()
{
    // Any warning fails the test except the two named, so "This plugin does not support raise()"
    // passes. Qt Test forgets the pattern when a test function ends, so it is set before each one.
    QTest::failOnWarning(QRegularExpression(
        u"^(?!This plugin does not support (propagateSizeHints|raise)\\(\\)).*"_s));
}

void SubscriptionMenuTest::importThroughTheMenuShowsProgressThenTheSummary()
{
    QTemporaryDir dir;
    LoopbackHttpServer server;
    // The second feed answers late, so the sheet is seen part-way.
    server.route("/a.xml", {.body = rss("A")});
    server.route("/b.xml", {.body = rss("B"), .delay = 400ms});
    Tramlo_FeedApp app;
    QString error;
    QVERIFY2(app.open(dir.filePath(u"store.sqlite"_s), error), qPrintable(error));
    app.show();
    const QString file = dir.filePath(u"list.opml"_s);
    // Three outlines but two addresses: the third repeats the first. Hence the total of 2 in the
    // progress text and the 1 named twice in the summary.
    QVERIFY(writeFile(file,
                      "<opml version=\"1.0\"><body><outline text=\"A\" xmlUrl=\"" +
                          server.url("/a.xml").toEncoded() + "\"/><outline text=\"B\" xmlUrl=\"" +
                          server.url("/b.xml").toEncoded() +
                          "\"/><outline text=\"A again\" xmlUrl=\"" +
                          server.url("/a.xml").toEncoded() + "\"/></body></opml>"));

    app.importAction().trigger();
    QVERIFY(answerFileDialog(app, file));

    tramlo::ui::ImportSheet* sheet = nullptr;
    QTRY_VERIFY(sheet = app.window().findChild<tramlo::ui::ImportSheet*>());
    QVERIFY(sheet->isVisible());
    // Stored once the file is read, before their first refresh ends.
    QTRY_COMPARE(app.store().mainContext().fetchFeeds().size(), size_t(2));
    // Seen only between A's answer and B's, about 400 ms later; without that delay the polling
    // could miss it.
    QTRY_COMPARE(sheet->statusText(), u"Importing 1 of 2\u2026"_s);
    QCOMPARE(sheet->findChild<QPushButton*>(u"importButton"_s)->text(), u"Cancel"_s);
    QTRY_COMPARE(sheet->statusText(), u"Imported 2 feeds. 1 was named twice in the file."_s);
    QCOMPARE(sheet->findChild<QPushButton*>(u"importButton"_s)->text(), u"OK"_s);
    QCOMPARE(app.store().mainContext().fetchPosts().size(), size_t(2)); // each feed's post
    QTest::mouseClick(sheet->findChild<QPushButton*>(u"importButton"_s), Qt::LeftButton);
    // findChild also finds hidden widgets, so this waits until the sheet is destroyed or detached
    // from the window, not merely closed.
    QTRY_VERIFY(!app.window().findChild<tramlo::ui::ImportSheet*>());
    QCOMPARE(app.store().mainContext().fetchFeeds().size(), size_t(2));
}

void SubscriptionMenuTest::cancellingTheImportTakesItsFeedsOutAgain()
{
    QTemporaryDir dir;
    LoopbackHttpServer server;
    server.route("/a.xml", {.body = rss("A")});
    // Slow enough that the import still stands at 1 of 2 when Escape is pressed.
    server.route("/slow.xml", {.body = rss("Slow"), .delay = 5s});
    Tramlo_FeedApp app;
    QString error;
    QVERIFY2(app.open(dir.filePath(u"store.sqlite"_s), error), qPrintable(error));
    app.show();
    // Stored before the import, so the test can tell removing the import's own feeds from emptying
    // the store: of kept, A and S, only kept may remain.
    const auto kept = tramlo::model::makeFeed(u"https://kept.example/feed"_s, u"Kept"_s);
    app.store().mainContext().insert(kept);
    QVERIFY(app.store().mainContext().save());
    const QString file = dir.filePath(u"list.opml"_s);
    QVERIFY(writeFile(file,
                      "<opml version=\"1.0\"><body><outline text=\"A\" xmlUrl=\"" +
                          server.url("/a.xml").toEncoded() + "\"/><outline text=\"S\" xmlUrl=\"" +
                          server.url("/slow.xml").toEncoded() + "\"/></body></opml>"));

    // Goes past the menu and file dialog. The sheet must exist as soon as this returns, since the
    // lookup below doesn't wait.
    app.importSubscriptions(file);
    tramlo::ui::ImportSheet* sheet = app.window().findChild<tramlo::ui::ImportSheet*>();
    QVERIFY(sheet);
    QTRY_COMPARE(sheet->statusText(), u"Importing 1 of 2\u2026"_s);
    QTest::keyClick(sheet, Qt::Key_Escape);

    QTRY_VERIFY(!app.window().findChild<tramlo::ui::ImportSheet*>());
    const auto feeds = app.store().mainContext().fetchFeeds();
    QCOMPARE(feeds.size(), size_t(1));
    QCOMPARE(feeds.front(), kept);
    QVERIFY(app.store().mainContext().fetchPosts().empty()); // A's post went with it
}

// A 32 MB file takes a moment to read: the window reads it on another thread and stays free,
// and a sheet closed meanwhile imports nothing.
void SubscriptionMenuTest::theFileIsReadOffTheGUIThread()
{
    QTemporaryDir dir;
    Tramlo_FeedApp app;
    QString error;
    QVERIFY2(app.open(dir.filePath(u"store.sqlite"_s), error), qPrintable(error));
    app.show();
    const QString file = dir.filePath(u"list.opml"_s);
    QVERIFY(writeFile(file,
                      "<opml version=\"1.0\"><body><outline text=\"A\" "
                      "xmlUrl=\"https://a.example/feed\"/></body></opml>"));

    app.importSubscriptions(file);
    // No event loop has turned since the call, so nothing delivered through it can have changed
    // the sheet or the store yet.
    auto* sheet = app.window().findChild<tramlo::ui::ImportSheet*>();
    QVERIFY(sheet);
    // importSubscriptions returned without having read the file.
    QCOMPARE(sheet->statusText(), u"Reading the file\u2026"_s);
    QVERIFY(app.store().mainContext().fetchFeeds().empty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!app.window().findChild<tramlo::ui::ImportSheet*>());
    // Lets work in the global pool finish, then delivers the events it posted. Without both steps
    // the last check could pass merely because a late result had not arrived.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    QVERIFY(app.store().mainContext().fetchFeeds().empty());
}

void SubscriptionMenuTest::exportThroughTheMenuWritesTheFile()
{
    QTemporaryDir dir;
    Tramlo_FeedApp app;
    QString error;
    QVERIFY2(app.open(dir.filePath(u"store.sqlite"_s), error), qPrintable(error));
    app.show();
    app.store().mainContext().insert(tramlo::model::makeFeed(u"https://a.example/rss"_s, u"A"_s));
    QVERIFY(app.store().mainContext().save());
    const QString file = dir.filePath(u"mine.opml"_s);

    app.exportAction().trigger();
    QVERIFY(answerFileDialog(app, file));

    QTRY_VERIFY(QFile::exists(file));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Parsed back instead of compared byte by byte, so the test fixes which feeds are exported and
    // not the layout of the file.
    const auto read = tramlo::parsing::readOPML(written.readAll());
    QVERIFY2(read.succeeded(), qPrintable(read.errorMessage));
    QCOMPARE(read.feeds.size(), size_t(1));
    QCOMPARE(read.feeds.front().url, u"https://a.example/rss"_s);
}

void SubscriptionMenuTest::iconsArriveAfterTheStartUpRefresh()
{
    QTemporaryDir dir;
    LoopbackHttpServer server;
    server.route("/a.xml", {.body = rss("A")});
    QImage green(16, 16, QImage::Format_ARGB32);
    green.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    server.route("/favicon.ico", {.body = png});
    {
        // This store is closed at the end of the block, before the app opens the same file, so the
        // feed is already there at start-up.
        auto opened = tramlo::model::Store::open(dir.filePath(u"store.sqlite"_s));
        QVERIFY(opened.store);
        opened.store->mainContext().insert(
            tramlo::model::makeFeed(server.url("/a.xml").toString(), u"A"_s));
        QVERIFY(opened.store->mainContext().save());
    }
    Tramlo_FeedApp app;
    QString error;
    QVERIFY2(app.open(dir.filePath(u"store.sqlite"_s), error), qPrintable(error));

    app.show();

    QAbstractItemModel* rows = app.window().sidebar()->model();
    // The request reaching the server comes before the icon is shown, so the row's colour is
    // waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/favicon.ico") == 1, 10000);
    const auto isGreen = [rows](int row) {
        // The served image is 16 by 16 and all green, so its middle pixel tells it from an icon of
        // another colour.
        return rows->index(row, 0)
                   .data(Qt::DecorationRole)
                   .value<QIcon>()
                   .pixmap(16)
                   .toImage()
                   .pixelColor(8, 8) == QColor(Qt::green);
    };
    QTRY_VERIFY(isGreen(0));

    // A feed added later is looked for as it is stored.
    server.route("/b.xml", {.body = rss("B")});
    tramlo::model::ModelContext& context = app.store().mainContext();
    context.insert(tramlo::model::makeFeed(server.url("/b.xml").toString(), u"B"_s));
    QVERIFY(context.save());
    // Both feeds share one host and thus one icon address: the count going from 1 to 2 shows that
    // B caused a request of its own.
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/favicon.ico") == 2, 10000);
    QTRY_VERIFY(isGreen(1));
}
