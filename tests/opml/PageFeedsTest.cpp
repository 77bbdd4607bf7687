#include "PageFeedsTest.h"

#include "support/StdoutCapture.h"

#include "sync/ManagerFixture.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;
using tramlo::sync::AddFeedResult;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;
using tramlo::test::StdoutCapture;

void PageFeedsTest::theNextFeedIsTriedWhenOneFails_data()
{
    QTest::addColumn<QList<QByteArray>>("links"); // the page's feed links, in its order
    QTest::addColumn<QString>("subscribed");      // the link subscribed to; empty: none
    QTest::addColumn<QString>("message");         // with {base} for the server's address
    QTest::addColumn<QString>("printed");

    // /ok.xml is a feed, /missing.xml answers 404, /page.html is a page
    QTest::newRow("the first cannot be downloaded")
        << QList<QByteArray>{"missing.xml", "ok.xml"} << u"/ok.xml"_s << QString() << QString();
    QTest::newRow("the first is no feed")
        << QList<QByteArray>{"page.html", "ok.xml"} << u"/ok.xml"_s << QString() << QString();
    QTest::newRow("the first one works: the others are never read")
        << QList<QByteArray>{"ok.xml", "missing.xml"} << u"/ok.xml"_s << QString() << QString();
    QTest::newRow("the one link fails")
        << QList<QByteArray>{"missing.xml"} << QString()
        << u"The page's feed could not be added: {base}/missing.xml (The server answered 404 Not Found)."_s
        << u"Error fetching feed: {base}/missing.xml: The server answered 404 Not Found\n"_s;
    QTest::newRow("every link fails, each named")
        << QList<QByteArray>{"missing.xml", "page.html"} << QString()
        << u"None of the page's feeds could be added: {base}/missing.xml (The server answered 404 "
           u"Not Found); "
           "{base}/page.html (not a feed)."_s
        << u"Error fetching feed: {base}/missing.xml: The server answered 404 Not Found\n"_s;
}

void PageFeedsTest::theNextFeedIsTriedWhenOneFails()
{
    QFETCH(QList<QByteArray>, links);
    QFETCH(QString, subscribed);
    QFETCH(QString, message);
    QFETCH(QString, printed);

    ManagerFixture f;
    QByteArray head;
    for (const QByteArray& link : links) {
        head += "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"" + link + "\">";
    }
    f.server.route("/", {.body = "<html><head>" + head + "</head><body>Blog</body></html>"});
    f.server.route("/ok.xml", {.body = rss("Channel", {"One"})});
    f.server.route("/missing.xml", {.status = 404});
    f.server.route("/page.html", {.body = "<html><body>Not a feed</body></html>"});
    const QString base = f.server.url("/").toString().chopped(1);

    StdoutCapture capture;
    const AddFeedResult result = QCoro::waitFor(f.manager->addFeed(f.server.url("/").toString()));

    if (subscribed.isEmpty()) {
        QVERIFY(!result.succeeded());
        QCOMPARE(result.errorMessage, QString(message).replace(u"{base}"_s, base));
        QVERIFY(f.context().fetchFeeds().empty());
    } else {
        QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
        QCOMPARE(result.feed->url, base + subscribed);
    }
    QCOMPARE(capture.text(), QString(printed).replace(u"{base}"_s, base));
    if (links.first() == "ok.xml") {
        QCOMPARE(f.server.hits("/missing.xml"), 0);
    }
}
