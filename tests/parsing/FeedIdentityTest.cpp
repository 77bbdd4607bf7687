/*
 * Feeds small RSS, RSS 1.0, Atom and HTML documents to readFeedDocument and checks which key each
 * entry gets and which home page and icon the feed itself gets. The rows come from the _data
 * slots, which Qt Test runs before the slot of the same name, so column names must match the
 * QFETCH names. Most rows wrap a fragment with rss() or atom(), and both tests pass the same
 * documentAddress, which makes expected relative links predictable. Expected keys are spelled out
 * in full: a change to one changes what identifies an entry across refreshes.
 */
#include "FeedIdentityTest.h"

#include "parsing/ParsedFeed.h"

#include <QTest>

using tramlo::parsing::ParsedFeed;
using tramlo::parsing::readFeedDocument;

namespace {

// Declares the atom prefix on the root, so fragments can use atom:id and atom:link without
// declaring it themselves.
QByteArray rss(const QByteArray& channel)
{
    return "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel>"
           "<title>Feed</title>" +
           channel + "</channel></rss>";
}

// With an empty base no xml:base attribute is written at all, so relative links fall back to the
// document address.
QByteArray atom(const QByteArray& feed, const QByteArray& base = {})
{
    return "<feed xmlns=\"http://www.w3.org/2005/Atom\"" +
           (base.isEmpty() ? QByteArray() : " xml:base=\"" + base + "\"") + "><title>Feed</title>" +
           feed + "</feed>";
}

// The path has a directory on purpose: "../posts/1.html" climbs out of /blog/ to /posts/1.html,
// while "/logo.png" goes straight to the host root.
const QUrl documentAddress(u"https://feeds.example/blog/feed.xml"_qs);

} // namespace

void FeedIdentityTest::keysEachEntry_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("guid, trimmed, case and text kept")
        << rss("<item><guid>\n  http://a.example/Post?ID=7  </guid>"
               "<link>http://a.example/other</link></item>")
        << QStringList{u"http://a.example/Post?ID=7"_qs};
    QTest::newRow("guid that is not a permalink still keys the entry")
        << rss("<item><guid isPermaLink=\"false\">tag:a.example,2024:7</guid>"
               "<link>http://a.example/7</link></item>")
        << QStringList{u"tag:a.example,2024:7"_qs};
    QTest::newRow("first guid wins; a blank one gives way")
        << rss("<item><guid> </guid><guid>g-2</guid><guid>g-3</guid></item>")
        << QStringList{u"g-2"_qs};
    // The atom:id stands first in the item, so the row shows that guid wins by rank and not by
    // position.
    QTest::newRow("guid before an atom:id in RSS")
        << rss("<item><atom:id>urn:x:id</atom:id><guid>g</guid></item>") << QStringList{u"g"_qs};
    QTest::newRow("atom:id in RSS when there is no guid")
        << rss("<item><atom:id> urn:x:id </atom:id><link>/p</link></item>")
        << QStringList{u"urn:x:id"_qs};
    QTest::newRow("Atom id, trimmed") << atom("<entry><id>\n tag:a.example,2024:post-1 \n</id>"
                                              "<link href=\"http://a.example/1\"/></entry>")
                                      << QStringList{u"tag:a.example,2024:post-1"_qs};
    QTest::newRow("RSS link resolved against the document address")
        << rss("<item><link> ../posts/1.html </link></item>")
        << QStringList{u"https://feeds.example/posts/1.html"_qs};
    // The self link comes first and must be passed over. The base ends in a slash, so "post/2" is
    // added below /base/; without the slash, "base" would be replaced.
    QTest::newRow("Atom alternate link resolved against xml:base")
        << atom("<entry><link rel=\"self\" href=\"self.xml\"/><link href=\"post/2\"/></entry>",
                "http://a.example/base/")
        << QStringList{u"http://a.example/base/post/2"_qs};
    // The key is the title, a newline, then the date in UTC ISO form.
    QTest::newRow("title and date when nothing else names the entry")
        << rss("<item><title>Hello</title><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>"
               "</item>")
        << QStringList{u"Hello\n2003-06-10T04:00:00Z"_qs};
    // The newline stays even with no date after it, and the summary does not enter the key.
    QTest::newRow("no title and no date: the stand-in title alone")
        << atom("<entry><summary>Only text</summary></entry>") << QStringList{u"Untitled\n"_qs};
    // Three entries keyed by three different rules: guid, link, then title alone.
    QTest::newRow("one key per entry, in document order")
        << rss("<item><guid>a</guid></item><item><link>http://a.example/b</link></item>"
               "<item><title>c</title></item>")
        << QStringList{u"a"_qs, u"http://a.example/b"_qs, u"c\n"_qs};
}

void FeedIdentityTest::keysEachEntry()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, keys);
    const ParsedFeed feed = readFeedDocument(document, documentAddress);
    QStringList actual;
    for (const auto& entry : feed.entries) {
        actual << entry.entryKey;
    }
    // Comparing whole lists also catches a missing, extra or misplaced entry.
    QCOMPARE(actual, keys);
}

void FeedIdentityTest::readsFeedLinks_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("homePage");
    QTest::addColumn<QString>("iconURL");

    // The self link, the image's own link and the item link all compete here; only the channel's
    // plain link, trimmed, may become the home page.
    QTest::newRow("RSS channel link and image, resolved")
        << rss("<atom:link rel=\"self\" href=\"http://a.example/feed\"/>"
               "<link> http://a.example/ </link><image><url>/logo.png</url><title>Logo</title>"
               "<link>http://a.example/</link></image>"
               "<item><link>http://a.example/post</link></item>")
        << u"http://a.example/"_qs << u"https://feeds.example/logo.png"_qs;
    QTest::newRow("RSS item links never become the home page")
        << rss("<item><link>http://a.example/post</link></item>") << QString() << QString();
    // In RSS 1.0 the image element is a sibling of the channel. The rdf:resource inside the
    // channel is only a reference, so the icon must come from the url element outside it.
    QTest::newRow("RSS 1.0 image beside the channel")
        << QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                      "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>F</title>"
                      "<link>http://a.example/</link><image rdf:resource=\"http://a.example/i\"/>"
                      "</channel><image><url>http://a.example/i.png</url></image></rdf:RDF>")
        << u"http://a.example/"_qs << u"http://a.example/i.png"_qs;
    // The logo is written before the icon, so taking the first one found would fail.
    QTest::newRow("Atom alternate after self; icon before logo")
        << atom("<link rel=\"self\" href=\"http://a.example/feed\"/>"
                "<link rel=\"alternate\" type=\"text/html\" href=\"http://a.example/\"/>"
                "<logo>http://a.example/logo.png</logo><icon>http://a.example/favicon.ico</icon>"
                "<entry><link href=\"http://a.example/post\"/></entry>")
        << u"http://a.example/"_qs << u"http://a.example/favicon.ico"_qs;
    QTest::newRow("Atom link without rel; logo alone; relative to xml:base")
        << atom("<link href=\"./\"/><logo>img/logo.png</logo>", "http://a.example/blog/")
        << u"http://a.example/blog/"_qs << u"http://a.example/blog/img/logo.png"_qs;
    QTest::newRow("Atom feed link rel in another case")
        << atom("<link rel=\"SELF\" href=\"http://a.example/feed\"/>"
                "<link rel=\"Alternate\" href=\"http://a.example/\"/>")
        << u"http://a.example/"_qs << QString();
    // The PDF link comes first, yet the later link without a type is taken.
    QTest::newRow("Atom HTML alternate preferred over another type")
        << atom("<link rel=\"alternate\" type=\"application/pdf\" href=\"http://a.example/p\"/>"
                "<link rel=\"alternate\" href=\"http://a.example/\"/>")
        << u"http://a.example/"_qs << QString();
    QTest::newRow("Atom entry links never become the home page")
        << atom("<entry><link href=\"http://a.example/post\"/><icon>x.ico</icon></entry>")
        << QString() << QString();
    QTest::newRow("a page that is no feed names nothing")
        << QByteArray("<html><head><link rel=\"alternate\" href=\"http://a.example/\"/>"
                      "<link rel=\"icon\" href=\"/i.ico\"/></head></html>")
        << QString() << QString();
}

void FeedIdentityTest::readsFeedLinks()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, homePage);
    QFETCH(QString, iconURL);
    const ParsedFeed feed = readFeedDocument(document, documentAddress);
    QCOMPARE(feed.homePage, homePage);
    QCOMPARE(feed.iconURL, iconURL);
}
