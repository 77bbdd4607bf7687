/*
 * Checks reading and writing of subscription lists, together with the helpers that find a feed's
 * own address and a page's icons. The OPML tables pair a document with what should come out: feeds
 * flattened to "url|title|homePage" lines, or the start of an error message. A failed read must
 * give no feeds at all, even when some stood before the error. Written lists are checked twice,
 * once with Qt's XML reader and once by reading them back with readOPML. Further tests cover large
 * lists, the attribute limit and external entities.
 */
#include "OPMLDocumentTest.h"

#include "parsing/FeedSelfLink.h"
#include "parsing/IconLinks.h"
#include "parsing/OPML.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;
using tramlo::parsing::OPMLFeed;
using tramlo::parsing::readOPML;
using tramlo::parsing::writeOPML;

namespace {

// "url|title|homePage" per feed, for readable tables.
QStringList summary(const std::vector<OPMLFeed>& feeds)
{
    QStringList lines;
    for (const OPMLFeed& feed : feeds) {
        lines << feed.url + u'|' + feed.title + u'|' + feed.homePage;
    }
    return lines;
}

QByteArray opml(const QByteArray& body, const QByteArray& version = "2.0")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"" + version +
           "\"><head><title>Subscriptions</title></head><body>" + body + "</body></opml>";
}

QByteArray utf16LittleEndian(const QString& text)
{
    QByteArray bytes;
    // Writes each 16-bit unit low byte first: é, U+00E9, becomes E9 00. A byte order mark appears
    // only if the text itself begins with U+FEFF.
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

} // namespace

void OPMLDocumentTest::readsTheFeedsOfEachShape_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("feeds");

    QTest::newRow("flat, OPML 1.0")
        << opml(R"(<outline text="One" type="rss" xmlUrl="https://a.example/feed"/>
                   <outline text="Two" type="rss" xmlUrl="https://b.example/rss"
                            htmlUrl="https://b.example/"/>)",
                "1.0")
        << QStringList{u"https://a.example/feed|One|"_s,
                       u"https://b.example/rss|Two|https://b.example/"_s};
    // Folders leave no trace in the result; A, nested two deep, still comes before B and C.
    QTest::newRow("nested folders: their feeds in document order")
        << opml(R"(<outline text="Tech"><outline text="Deep">
                     <outline title="A" xmlUrl="https://a.example/"/></outline>
                     <outline title="B" xmlUrl="https://b.example/"/></outline>
                   <outline title="C" xmlUrl="https://c.example/"/>)")
        << QStringList{
               u"https://a.example/|A|"_s, u"https://b.example/|B|"_s, u"https://c.example/|C|"_s};
    QTest::newRow("attribute names in other cases, any type")
        << opml(R"(<outline TEXT="Upper" XMLURL="https://a.example/" HTMLURL="https://h.example/"/>
                   <outline text="Lower" xmlurl="https://b.example/" type="atom"/>
                   <outline Text="Mixed" xmlUrl="https://c.example/" type="RSS"/>)")
        << QStringList{u"https://a.example/|Upper|https://h.example/"_s,
                       u"https://b.example/|Lower|"_s,
                       u"https://c.example/|Mixed|"_s};
    // What makes an outline a feed is its xmlUrl attribute, not its type: the site typed "link" is
    // dropped, yet the last outline, also typed "link", is kept.
    QTest::newRow("link outlines and folders without feeds are no feeds")
        << opml(R"(<outline text="Empty folder"/>
                   <outline text="A site" type="link" url="https://site.example/"/>
                   <outline text="Folder"><outline text="Note"/></outline>
                   <outline type="link" text="Linked feed" xmlUrl="https://l.example/"/>)")
        << QStringList{u"https://l.example/|Linked feed|"_s};
    // An empty title counts as missing. In the third outline neither title nor text exists, so the
    // address serves as the title, trimmed of its surrounding spaces.
    QTest::newRow("title, else text, else the address")
        << opml(R"(<outline title="Title" text="Text" xmlUrl="https://a.example/"/>
                   <outline title="" text="Text" xmlUrl="https://b.example/"/>
                   <outline xmlUrl="  https://c.example/  "/>)")
        << QStringList{u"https://a.example/|Title|"_s,
                       u"https://b.example/|Text|"_s,
                       u"https://c.example/|https://c.example/|"_s};
    // Character references are decoded in addresses as well as titles: &#50; is the digit 2, so
    // the query ends in b=2. The non-ASCII host and path stay as written.
    QTest::newRow("non-ASCII titles and addresses, references decoded")
        << opml(
               R"(<outline text="Café &amp; Crème — 日本" xmlUrl="https://bücher.example/ß?a=1&amp;b=&#50;"/>)")
        << QStringList{u"https://bücher.example/ß?a=1&b=2|Café & Crème — 日本|"_s};
    // Byte E9 is é in Latin-1 but not valid UTF-8 here, so this row passes only if the declared
    // encoding is honoured.
    QTest::newRow("a declared Latin-1 encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml version=\"1.0\"><body>"
                      "<outline text=\"Caf\xe9\" xmlUrl=\"https://a.example/\"/></body></opml>")
        << QStringList{u"https://a.example/|Café|"_s};
    QTest::newRow("outlines in the head are ignored")
        << QByteArray("<opml version=\"2.0\"><head><outline xmlUrl=\"https://head.example/\"/>"
                      "</head><body><outline xmlUrl=\"https://a.example/\"/></body></opml>")
        << QStringList{u"https://a.example/|https://a.example/|"_s};
    QTest::newRow("addresses that are no web address are still read (the import skips them)")
        << opml(R"(<outline text="Mail" xmlUrl="mailto:x@example.com"/>
                   <outline text="Empty" xmlUrl=""/>)")
        << QStringList{u"mailto:x@example.com|Mail|"_s, u"|Empty|"_s};
    QTest::newRow("no feeds at all") << opml("") << QStringList{};
    // No XML declaration names the encoding, so the byte order mark is the only explicit sign of
    // UTF-16.
    QTest::newRow("UTF-16 with a byte order mark")
        << utf16LittleEndian(u"\uFEFF<opml version=\"2.0\"><body><outline text=\"Caf\u00e9\" "
                             u"xmlUrl=\"https://a.example/\"/></body></opml>"_s)
        << QStringList{u"https://a.example/|Café|"_s};
    QTest::newRow("a byte order mark and a DOCTYPE without entities")
        << QByteArray("\xef\xbb\xbf<!DOCTYPE opml><opml version=\"2.0\"><body>"
                      "<outline text=\"A\" xmlUrl=\"https://a.example/\"/></body></opml>")
        << QStringList{u"https://a.example/|A|"_s};
}

void OPMLDocumentTest::readsTheFeedsOfEachShape()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, feeds);

    const auto result = readOPML(document);

    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QCOMPARE(summary(result.feeds), feeds);
}

void OPMLDocumentTest::refusesBrokenAndHostileFiles_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QByteArray("  \n") << u"the file is empty"_s;
    // The last 20 characters are the 14 of the two closing tags and 6 of the outline, so the text
    // ends inside an attribute value.
    QTest::newRow("cut short")
        << opml(R"(<outline text="A" xmlUrl="https://a.example/"/>)").chopped(20)
        << u"it is not well-formed XML (line 2: "_s;
    QTest::newRow("a tag left open, feeds before it")
        << QByteArray("<opml><body><outline xmlUrl=\"https://a.example/\"/><outline></body></opml>")
        << u"it is not well-formed XML (line 1: Opening and ending tag mismatch"_s;
    QTest::newRow("an HTML page")
        << QByteArray("<html><body><a href=\"https://a.example/feed\">feed</a></body></html>")
        << u"it is not an OPML file (its root element is <html>)"_s;
    QTest::newRow("a feed") << QByteArray(
                                   "<rss version=\"2.0\"><channel><title>x</title></channel></rss>")
                            << u"it is not an OPML file (its root element is <rss>)"_s;
    QTest::newRow("not XML at all")
        << QByteArray("just some text") << u"it is not well-formed XML"_s;
    QTest::newRow("an undeclared HTML entity")
        << opml(R"(<outline text="A&nbsp;B" xmlUrl="https://a.example/"/>)")
        << u"it is not well-formed XML (line 2: Entity 'nbsp' not defined"_s;
    // Expanding b would give just 5 × 10 = 50 characters, so the refusal comes from declaring
    // entities at all, not from the size they would reach.
    QTest::newRow("entities, exponentially")
        << QByteArray(
               "<!DOCTYPE opml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
               "<opml><body><outline text=\"&b;\" xmlUrl=\"https://a.example/\"/></body></opml>")
        << u"it declares entities, which subscription lists never use"_s;
    QByteArray deep = "<opml><body>";
    // These 70 folders are never closed, so the depth limit of 64 has to be noticed on the way
    // down, before the parser meets the missing end tags.
    for (int i = 0; i < 70; ++i) {
        deep += "<outline text=\"folder\">";
    }
    QTest::newRow("folders 70 deep") << deep + "<outline xmlUrl=\"https://a.example/\"/>"
                                     << u"its outlines nest deeper than 64 levels"_s;
    QTest::newRow("larger than 32 MB")
        << opml(QByteArray(33 * 1024 * 1024, ' ')) << u"the file is larger than 32 MB"_s;
}

void OPMLDocumentTest::refusesBrokenAndHostileFiles()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);

    const auto result = readOPML(document);

    QVERIFY(!result.succeeded());
    // Compared as a prefix, since the table leaves out the later part of some messages, where the
    // XML library's wording follows.
    QVERIFY2(result.errorMessage.startsWith(message), qPrintable(result.errorMessage));
    QVERIFY(result.feeds.empty()); // nothing of a broken file is imported
}

void OPMLDocumentTest::readsFiveThousandOutlines()
{
    QByteArray body;
    // Every hundredth feed starts a new folder: at 0 one is opened, at 100, 200 and so on the
    // previous one is closed first. That gives 50 folders, and the last is closed after the loop.
    for (int i = 0; i < 5000; ++i) {
        if (i % 100 == 0) {
            body += i ? "</outline><outline text=\"Folder\">" : "<outline text=\"Folder\">";
        }
        body += "<outline type=\"rss\" text=\"Feed " + QByteArray::number(i) +
                "\" xmlUrl=\"https://example.com/" + QByteArray::number(i) + "\"/>\n";
    }
    body += "</outline>";

    const auto result = readOPML(opml(body));

    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QCOMPARE(result.feeds.size(), size_t(5000));
    QCOMPARE(result.feeds.front().url, u"https://example.com/0"_s);
    QCOMPARE(result.feeds.back().title, u"Feed 4999"_s);
}

// libxml2 checks each attribute against all before it: an outline with 200,000 of them took a
// minute. Only the first 256 of an element are read, as in feeds.
void OPMLDocumentTest::attributesBeyondTheFirst256AreNotRead()
{
    // With xmlUrl first and 300 padding attributes after it, the title is attribute 302 and falls
    // past the limit. The feed survives because its address came early, and takes that address as
    // its title. The next outline is read in full, since the limit starts afresh for each element.
    QByteArray padding;
    for (int i = 0; i < 300; ++i) {
        padding += " a" + QByteArray::number(i) + "=\"\"";
    }
    const QByteArray document =
        opml("<outline xmlUrl=\"https://a.example/\"" + padding +
             " title=\"Past the limit\"/><outline text=\"Next\" xmlUrl=\"https://b.example/\"/>");

    const auto result = readOPML(document);

    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QCOMPARE(
        summary(result.feeds),
        QStringList({u"https://a.example/|https://a.example/|"_s, u"https://b.example/|Next|"_s}));
}

// Up to the size limit: libxml2 alone stops reading a document past 10 MB.
void OPMLDocumentTest::readsAListUpTo32MiB()
{
    const QByteArray title =
        QByteArray("The harbour master's notes on tides and ships ").repeated(6);
    QByteArray body;
    int count = 0;
    // Stops 2048 bytes short of the limit. One outline is about 640 bytes (two titles of 46 × 6 =
    // 276 characters plus the markup), so the last one added and the wrapper from opml() still
    // fit.
    while (body.size() < tramlo::parsing::maxOPMLBytes - 2048) {
        const QByteArray n = QByteArray::number(count++);
        body += "<outline type=\"rss\" text=\"" + title + n + "\" title=\"" + title + n +
                "\" xmlUrl=\"https://feeds.example/" + n + "\"/>\n";
    }

    const auto result = readOPML(opml(body));

    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QCOMPARE(result.feeds.size(), size_t(count));
}

void OPMLDocumentTest::anOutsideEntityIsNeverRead()
{
    QTemporaryDir dir;
    QFile secret(dir.filePath(u"secret.txt"_s));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET");
    secret.close();
    // The entity points at a real file with recognisable content, so a reader that followed it
    // would show that text in a title, an address or the error message.
    const QByteArray systemID = QUrl::fromLocalFile(secret.fileName()).toEncoded();
    const QByteArray document = "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY leak SYSTEM \"" +
                                systemID +
                                "\">]><opml version=\"2.0\"><body><outline text=\"&leak;\" "
                                "xmlUrl=\"https://a.example/&leak;\"/>"
                                "</body></opml>";

    const auto result = readOPML(document);

    QVERIFY(!result.succeeded());
    QVERIFY(result.feeds.empty());
    QVERIFY(!result.errorMessage.contains(u"TOP-SECRET"_s));
}

void OPMLDocumentTest::writtenFileIsOPML2InUTF8()
{
    const std::vector<OPMLFeed> feeds{
        {.url = u"https://a.example/feed?x=1&y=2"_s,
         .title = u"Ça & <ça>"_s,
         .homePage = u"https://a.example/"_s},
        {.url = u"https://b.example/rss"_s, .title = u"B"_s, .homePage = {}},
    };

    const QByteArray written = writeOPML(feeds, u"My feeds"_s);

    QVERIFY(written.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    // Parsed with Qt's reader rather than readOPML, so a mistake shared by the OPML reader and
    // writer would still show.
    QXmlStreamReader reader(written);
    QStringList outlines;
    QString version;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes a = reader.attributes();
        const auto get = [&](const QString& name) {
            // Tells a missing attribute from an empty one: feed B has no home page, and its
            // htmlUrl must be left out, not written empty.
            return a.hasAttribute(name) ? a.value(name).toString() : u"(none)"_s;
        };
        if (reader.name() == u"opml"_s) {
            version = get(u"version"_s);
        } else if (reader.name() == u"outline"_s) {
            outlines << get(u"type"_s) + u'|' + get(u"text"_s) + u'|' + get(u"title"_s) + u'|' +
                            get(u"xmlUrl"_s) + u'|' + get(u"htmlUrl"_s);
        }
    }
    // The loop also ends on a parse error, so this check separates a finished document from a
    // broken one.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(version, u"2.0"_s);
    QCOMPARE(
        outlines,
        QStringList({u"rss|Ça & <ça>|Ça & <ça>|https://a.example/feed?x=1&y=2|https://a.example/"_s,
                     u"rss|B|B|https://b.example/rss|(none)"_s}));
    QVERIFY(written.contains("Ça")); // UTF-8 as it is, not as references
}

void OPMLDocumentTest::writtenFileReadsBackTheSameFeeds()
{
    std::vector<OPMLFeed> feeds;
    for (int i = 0; i < 50; ++i) {
        // Quotes, ampersands and non-ASCII text test the escaping both ways; odd-numbered feeds
        // have a home page and even ones none.
        feeds.push_back({.url = u"https://example.com/%1?a=b&c=\"d\""_s.arg(i),
                         .title = u"Feed %1 — «ü» '&'"_s.arg(i),
                         .homePage = i % 2 ? u"https://example.com/"_s : QString()});
    }

    // A title with characters XML cannot carry (a feed's own, kept by the store) loses them.
    feeds.push_back({.url = u"https://example.com/odd"_s,
                     .title = u"Bell\u0007 and \uFFFF escape\u001B"_s,
                     .homePage = {}});

    const auto read = readOPML(writeOPML(feeds, u"x"_s));

    QVERIFY2(read.succeeded(), qPrintable(read.errorMessage));
    // Changed only after writing, so the list doubles as the expected result. Dropping U+FFFF
    // leaves two spaces side by side where the expected title has one, so that run of spaces must
    // come back as a single space.
    feeds.back().title = u"Bell and escape"_s;
    QCOMPARE(summary(read.feeds), summary(feeds));
}

void OPMLDocumentTest::feedFilesNameTheirOwnAddress_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("address");

    QTest::newRow("RSS with atom:link self")
        << QByteArray(R"(<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom"><channel>
            <link>https://site.example/</link>
            <atom:link href="https://site.example/feed.xml" rel="self"/></channel></rss>)")
        << u"https://site.example/feed.xml"_s;
    // The channel's link is the fallback, trimmed of spaces; the one inside the item belongs to a
    // post and is not used.
    QTest::newRow("RSS without one: the home page")
        << QByteArray(
               R"(<rss version="2.0"><channel><title>T</title><link> https://site.example/ </link>
            <item><link>https://site.example/post</link></item></channel></rss>)")
        << u"https://site.example/"_s;
    QTest::newRow("Atom self after alternate")
        << QByteArray(R"(<feed xmlns="http://www.w3.org/2005/Atom">
            <link href="https://site.example/"/><link rel="self" href="https://site.example/atom"/>
            </feed>)")
        << u"https://site.example/atom"_s;
    QTest::newRow("an entry's link is not the feed's")
        << QByteArray(R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry>
            <link rel="self" href="https://site.example/entry"/></entry></feed>)")
        << QString();
    QTest::newRow("not XML") << QByteArray("hello") << QString();
}

void OPMLDocumentTest::feedFilesNameTheirOwnAddress()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, address);

    QCOMPARE(tramlo::parsing::feedSelfAddress(document), address);
}

void OPMLDocumentTest::pagesNameTheirIcons()
{
    // The base element, not the page's address, is what relative addresses resolve against. The
    // first icon lists two sizes and keeps the larger, 32; its repeat further down and the empty
    // href are dropped, the stylesheet is ignored, and the link in the body still counts.
    const QByteArray page = R"(<html><head><base href="https://cdn.example/assets/">
        <link rel="stylesheet" href="style.css">
        <link rel="icon" type="image/png" sizes="16x16 32x32" href="icon.png">
        <link rel="SHORTCUT ICON" href="/favicon.ico">
        <link rel="apple-touch-icon" sizes="180x180" href="touch.png">
        <link rel="icon" sizes="any" href="icon.svg">
        <link rel="icon" href="icon.png">
        <link rel="icon" href="">
        </head><body><link rel="icon" href="late.png"></body></html>)";

    const auto links = tramlo::parsing::findIconLinks(page, QUrl(u"https://site.example/blog/"_s));

    QStringList found;
    for (const auto& link : links) {
        // The size is 0 when the page gives no pixel size; "any" is carried by its own flag, not a
        // number.
        found << u"%1 %2%3"_s.arg(link.url.toString())
                     .arg(link.size)
                     .arg(link.isAnySize ? u" any"_s : QString());
    }
    QCOMPARE(found,
             QStringList({u"https://cdn.example/assets/icon.png 32"_s,
                          u"https://cdn.example/favicon.ico 0"_s,
                          u"https://cdn.example/assets/touch.png 180"_s,
                          u"https://cdn.example/assets/icon.svg 0 any"_s,
                          u"https://cdn.example/assets/late.png 0"_s}));
}

void OPMLDocumentTest::theIconThatFitsTheRowIsChosen_data()
{
    QTest::addColumn<QList<int>>("sizes"); // 0: no sizes attribute; -1: sizes="any"
    QTest::addColumn<int>("chosen");       // index into sizes; -1: none

    QTest::newRow("none") << QList<int>{} << -1;
    // Of 192, 48 and 32, all large enough for 32, the exact match at index 3 is the smallest; 16
    // is too small.
    QTest::newRow("the smallest at least 32") << QList<int>{16, 192, 48, 32} << 3;
    QTest::newRow("all too small: the largest") << QList<int>{16, 24} << 1;
    QTest::newRow("sizeless counts as 16") << QList<int>{0, 24} << 1;
    // A scalable icon gives way even to a 16-pixel one that is smaller than wanted.
    QTest::newRow("scalable only when alone") << QList<int>{-1, 16} << 1;
    QTest::newRow("scalable alone") << QList<int>{-1} << 0;
}

void OPMLDocumentTest::theIconThatFitsTheRowIsChosen()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, chosen);

    std::vector<tramlo::parsing::IconLink> links;
    for (const int size : sizes) {
        // Table values become links: 48 gives size 48, 0 stays unsized and -1 gives size 0 with
        // the any flag. The address uses the list's length so far, which makes each one distinct.
        links.push_back({.url = QUrl(u"https://x.example/%1"_s.arg(links.size())),
                         .size = std::max(size, 0),
                         .isAnySize = size < 0});
    }
    const auto* best = tramlo::parsing::bestIconLink(links, 32);
    // The result points into links, or is null when nothing is chosen, so subtracting the start of
    // the array gives its index.
    QCOMPARE(best ? int(best - links.data()) : -1, chosen);
}
