#pragma once

// Generators for the large hostile documents (the small ones are files in
// tests/fixtures/hostile/): each is built in memory at the size that used to hurt, so the tree
// holds a few lines instead of megabytes. Shared by the tests and the benchmarks.

#include <QByteArray>

namespace tramlo::test::hostile {

inline QByteArray rssHead(const QByteArray& title = "Harbour Notes")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>" +
           title + "</title><link>https://harbour.example/</link>\n";
}

inline const QByteArray rssTail = "</channel></rss>\n";

inline QByteArray item(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "<item><title>Entry " + n + "</title><link>https://harbour.example/" + n +
           "</link><guid>harbour-" + n +
           "</guid><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><description>The harbour "
           "master&#8217;s notes for day " +
           n + ".</description></item>\n";
}

// A plain feed of about `size` bytes: the yardstick each hostile document is measured beside.
inline QByteArray normalFeed(qsizetype size)
{
    QByteArray feed = rssHead();
    feed.reserve(size + 512);
    for (int i = 0; feed.size() < size - rssTail.size(); ++i) {
        feed += item(i);
    }
    return feed + rssTail;
}

// A feed of `count` entries, "Entry 0" first.
inline QByteArray feedWithEntries(int count)
{
    QByteArray feed = rssHead();
    for (int i = 0; i < count; ++i) {
        feed += item(i);
    }
    return feed + rssTail;
}

// As many minimal entries as fit in `size` bytes (32 MiB hold about a million): far past the
// entries one document may give.
inline QByteArray shortEntries(qsizetype size)
{
    QByteArray feed = rssHead();
    feed.reserve(size + 64);
    for (int i = 0; feed.size() < size - rssTail.size() - 40; ++i) {
        feed += "<item><title>" + QByteArray::number(i) + "</title></item>\n";
    }
    return feed + rssTail;
}

// A JSON Feed of about `size` bytes: minimal items (a million in 32 MiB), or, when `plain`,
// items like a blog's (about a kilobyte of text each).
inline QByteArray jsonFeed(qsizetype size, bool plain = false)
{
    QByteArray feed =
        R"({"version": "https://jsonfeed.org/version/1.1", "title": "Harbour Notes", )"
        R"("items": [)";
    feed.reserve(size + 1200);
    const QByteArray text = QByteArray("The harbour master's notes. ").repeated(36);
    for (int i = 0; feed.size() < size - 4; ++i) {
        const QByteArray n = QByteArray::number(i);
        feed += (i ? "," : "") + (plain ? R"({"id": "h)" + n + R"(", "title": "Entry )" + n +
                                              R"(", "content_text": ")" + text + R"("})"
                                        : R"({"id":")" + n + R"("})");
    }
    return feed + "]}";
}

// One item start tag carrying `count` attributes (200,000 make 2.3 MB), between two plain items.
inline QByteArray manyAttributes(int count)
{
    QByteArray tag = "<item";
    tag.reserve(qsizetype(count) * 12 + 16);
    for (int i = 0; i < count; ++i) {
        tag += " a" + QByteArray::number(i) + "=\"1\"";
    }
    tag += "><title>Crowded</title></item>\n";
    return rssHead() + item(0) + tag + item(2) + rssTail;
}

// A web page naming `count` distinct feeds, then one of them again.
inline QByteArray manyFeedLinks(int count)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><title>Links</title>\n";
    page.reserve(qsizetype(count) * 80 + 256);
    for (int i = 0; i < count; ++i) {
        page += "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feeds/" +
                QByteArray::number(i) + ".xml\">\n";
    }
    page += "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feeds/0.xml\">\n";
    return page + "</head><body><p>Many feeds.</p></body></html>\n";
}

// The classic nine levels of ten references each (a thousand million "lol"s), referenced from
// a third item after two plain ones and followed by `padding` bytes of comment: a budget that
// grew with the document's size would let the expansion run for seconds.
inline QByteArray paddedBillionLaughs(qsizetype padding)
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        const QByteArray below = "&lol" + (level > 1 ? QByteArray::number(level - 1) : "") + ';';
        doc += "<!ENTITY lol" + QByteArray::number(level) + " \"" + below.repeated(10) + "\">\n";
    }
    doc += "]>\n<rss version=\"2.0\"><channel><title>Harbour Notes</title>\n" + item(0) + item(1) +
           "<item><title>&lol9;</title></item>\n<!--";
    doc += QByteArray(padding, 'x');
    return doc + "-->\n" + rssTail;
}

// A channel title and an entry title of `length` letters each with no point to break a line at.
inline QByteArray unbreakableTitles(qsizetype length)
{
    const QByteArray title = QByteArray("Harbour").leftJustified(length, 'x', true);
    return rssHead(title) + "<item><title>" + title + "</title><link>https://harbour.example/1" +
           "</link></item>\n" + item(2) + rssTail;
}

} // namespace tramlo::test::hostile
