#include "FeedDiscoveryTest.h"

#include "parsing/FeedDiscovery.h"

#include <QTest>

using tramlo::parsing::findFeedLinks;

void FeedDiscoveryTest::findsFeedLinksInPageOrder_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("links");
    // The stylesheet has the wrong rel and the French page the wrong type; neither may appear.
    QTest::newRow("RSS and Atom, relative and absolute, in page order")
        << QByteArray("<!DOCTYPE html><html><head><title>Blog</title>"
                      "<link rel=\"stylesheet\" href=\"/style.css\">"
                      "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom.xml\">"
                      "<link rel=\"alternate\" type=\"application/rss+xml\" "
                      "href=\"https://feeds.example/rss\">"
                      "<link rel=\"alternate\" type=\"text/html\" hreflang=\"fr\" href=\"/fr/\">"
                      "</head><body></body></html>")
        << QStringList{u"https://blog.example/atom.xml"_qs, u"https://feeds.example/rss"_qs};
    // Attribute names and values match in any case, rel is a list of words, and &amp; is decoded
    // before the address is resolved.
    QTest::newRow("case, extra rel tokens, type parameters, entities in href")
        << QByteArray("<html><head><LINK REL=\"Alternate home\" TYPE=\"Application/RSS+XML; "
                      "charset=utf-8\" HREF=\"feed?a=1&amp;b=2\"></head></html>")
        << QStringList{u"https://blog.example/posts/feed?a=1&b=2"_qs};
    // Plain application/json is accepted, but ld+json is not, so a test for "json" within the type
    // would be too loose.
    QTest::newRow("JSON Feed types, with and without parameters")
        << QByteArray("<html><head>"
                      "<link rel=\"alternate\" type=\"application/feed+json\" href=\"/feed.json\">"
                      "<link rel=\"alternate\" type=\"application/json; charset=utf-8\" "
                      "href=\"/other.json\">"
                      "<link rel=\"alternate\" type=\"application/ld+json\" href=\"/ld.json\">"
                      "</head></html>")
        << QStringList{u"https://blog.example/feed.json"_qs, u"https://blog.example/other.json"_qs};
    // The words of rel are compared whole: "alternates" contains "alternate" and still must not
    // match, hence no /d.
    QTest::newRow("rel in another case, in its IANA form, among tabs and line breaks")
        << QByteArray("<link rel=\"ALTERNATE\" type=\"application/rss+xml\" href=\"/a\">"
                      "<link rel=\"http://www.iana.org/assignments/relation/alternate\" "
                      "type=\"application/atom+xml\" href=\"/b\">"
                      "<link rel=\"home\talternate\n\" type=\"application/rss+xml\" href=\"/c\">"
                      "<link rel=\"alternates\" type=\"application/rss+xml\" href=\"/d\">")
        << QStringList{u"https://blog.example/a"_qs,
                       u"https://blog.example/b"_qs,
                       u"https://blog.example/c"_qs};
    QTest::newRow("base element moves the page address")
        << QByteArray("<html><head><base href=\"https://cdn.example/x/\">"
                      "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"rss\">"
                      "</head></html>")
        << QStringList{u"https://cdn.example/x/rss"_qs};
    // The two href values differ as written and become equal only once resolved, so duplicates
    // have to be sought after that.
    QTest::newRow("same feed named twice is listed once")
        << QByteArray("<link rel=alternate type=application/rss+xml href=/f>"
                      "<link rel=alternate type=application/rss+xml href=https://blog.example/f>")
        << QStringList{u"https://blog.example/f"_qs};
    QTest::newRow("no feed links")
        << QByteArray("<html><body><p>Hello</p></body></html>") << QStringList{};
    // The length is passed explicitly because the first byte is a NUL, at which a length found by
    // scanning would stop at 0.
    QTest::newRow("not HTML at all") << QByteArray("\x00\x01garbage", 9) << QStringList{};
}

void FeedDiscoveryTest::findsFeedLinksInPageOrder()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, links);
    QStringList found;
    for (const QUrl& url : findFeedLinks(page, QUrl(u"https://blog.example/posts/index.html"_qs))) {
        found << url.toString();
    }
    QCOMPARE(found, links);
}
