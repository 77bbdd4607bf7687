#pragma once

// What the window tests share: a store in a temporary folder, the refresh engine the app would
// build (downloader, queue, manager) and a loopback server that serves small feed documents.

#include "support/LoopbackHttpServer.h"

#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"
#include "ui/ContentView.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace tramlo::test {

// A menu item's text as a person reads it: the access-key mark left out ("&&" stays one "&").
inline QString menuText(const QAction& action)
{
    QString text = action.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// A feed document of `items` entries, titled `title`.
inline QByteArray rssDocument(const QString& title, int items = 2)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>";
    xml += "<title>" + title.toUtf8() + "</title><link>https://example.com/</link>";
    for (int i = 1; i <= items; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<item><title>" + title.toUtf8() + " post " + n +
               "</title><link>https://example.com/" + n + "</link><description>Text " + n +
               "</description><pubDate>Tue, 0" + n + " Dec 2026 10:00:00 GMT</pubDate></item>";
    }
    xml += "</channel></rss>\n";
    return xml;
}

inline LoopbackHttpServer::Response feedResponse(const QString& title, int items = 2)
{
    return {.body = rssDocument(title, items),
            .headers = {{"Content-Type", "application/rss+xml"}}};
}

class WindowFixture
{
public:
    WindowFixture()
    {
        model::StoreOpenResult opened = model::Store::open(dir.filePath(QStringLiteral("t.db")));
        if (!opened.store) {
            qFatal("could not open the test store: %s", qPrintable(opened.error));
        }
        store = std::move(opened.store);
        // Each refresh leaves a feed with its document's posts alone, as these tests count them;
        // what stays after it left the document is the history rule's own test.
        store->mainContext().setHistoryRule({.maximumKept = 0});
        downloader = std::make_unique<sync::Downloader>();
        queue = std::make_unique<sync::RefreshQueue>(*downloader);
        manager = std::make_unique<sync::RSSManager>(*queue);
    }

    // The manager, then the queue and the downloader: their downloads end before the store goes.
    ~WindowFixture()
    {
        manager.reset();
        queue.reset();
        downloader.reset();
        store.reset();
    }

    Q_DISABLE_COPY_MOVE(WindowFixture)

    model::ModelContext& context() { return store->mainContext(); }

    // A stored feed whose address is `path` on the loopback server, with one post.
    model::FeedPtr storeFeed(const QString& title, const QByteArray& path)
    {
        model::FeedPtr feed = model::makeFeed(server.url(path).toString(), title);
        context().insert(feed);
        context().insert(model::makePost(feed->id,
                                         title + QStringLiteral(" stored post"),
                                         QStringLiteral("https://example.com/stored"),
                                         std::nullopt,
                                         QStringLiteral("Stored before the window opened"),
                                         0));
        if (!context().save()) {
            qFatal("could not save the test store");
        }
        return feed;
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<model::Store> store;
    std::unique_ptr<sync::Downloader> downloader;
    std::unique_ptr<sync::RefreshQueue> queue;
    std::unique_ptr<sync::RSSManager> manager;
};

// Shows the window and waits until it is exposed and its start-up refresh pass has finished.
inline void showAndAwaitStartUpPass(ui::ContentView& window)
{
    QSignalSpy finished(&window, &ui::ContentView::startUpPassFinished);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(finished.count() == 1 || finished.wait(20000));
}

// The offscreen platform warns about size hints, and that it can neither raise a menu nor grab the
// keyboard for one; nothing else may warn.
inline void failOnWindowWarnings()
{
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!.*(propagateSizeHints|support raise|grabbing the keyboard)).*$")));
}

// Feeds titled so, each at /<title>.xml with three posts and stored with one, then a window on
// the store, shown and through its start-up refresh pass.
inline void openWindowOnFeeds(WindowFixture& fixture,
                              std::unique_ptr<ui::ContentView>& window,
                              const QStringList& titles,
                              int items = 3)
{
    for (const QString& title : titles) {
        const QByteArray path = '/' + title.toUtf8().toPercentEncoding() + ".xml";
        fixture.server.route(path, feedResponse(title, items));
        fixture.storeFeed(title, path);
    }
    window = std::make_unique<ui::ContentView>(fixture.context(), *fixture.manager);
    showAndAwaitStartUpPass(*window);
}

// Hides the window, if there is one, and lets the refreshes still under way end first: they
// belong to this window's manager.
inline void closeAfterRefreshes(ui::ContentView* window)
{
    if (window) {
        window->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!window->rssManager().isLoading(), 20000);
    }
}

// The offscreen platform warns about size hints when a window is shown; nothing else may warn.
inline void failOnUnexpectedWarnings()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!.*propagateSizeHints).*$")));
}

} // namespace tramlo::test
