/*
 * Checks readFeedDocument() as a whole: how it picks a reader, what it makes of JSON feeds good
 * and bad, how it copes with size and with several threads, and when it hands entries to a stream.
 * Most tests flatten the result into text with feedSummary() and compare that with the string in a
 * row. The streaming test needs no expected text; it reads each document with and without a stream
 * and requires the streamed entries, put back before the remaining ones, to equal the plain
 * reading.
 */
#include "FeedDocumentTest.h"

#include "ParsedSummary.h"

#include "parsing/ParsedFeed.h"
#include "parsing/XMLEventSource.h"

#include <QTest>

#include <thread>
#include <vector>

using tramlo::parsing::ParsedFeed;
using tramlo::parsing::readFeedDocument;

namespace {

// The path has a directory, so that "p/1" resolving to /feeds/p/1 can be told from "/p" resolving
// to the root.
const QUrl documentAddress(u"https://site.example/feeds/feed.json"_qs);

// The comma before members is added here and left out when there are none, so members must not
// bring one at either end. Both arguments are pasted in unescaped, which lets rows pass malformed
// values.
QByteArray jsonFeed(const QByteArray& members,
                    const QByteArray& items,
                    const QByteArray& version = "https://jsonfeed.org/version/1.1")
{
    return "{\"version\": \"" + version + "\"" + (members.isEmpty() ? "" : ", ") + members +
           ", \"items\": [" + items + "]}";
}

// "title | home page | icon" for the feed, then "key | title | link | description | date" per
// entry; "-" stands for absent.
QString feedSummary(const ParsedFeed& feed)
{
    // Home page and icon are printed bare, so a feed that has only a title gives "XML |  | ".
    QStringList lines{
        QStringList{tramlo::test::absentOr(feed.feedTitle), feed.homePage, feed.iconURL}.join(
            QStringLiteral(" | "))};
    for (const auto& entry : feed.entries) {
        // Dates are compared in UTC and to the second: Qt::ISODate prints no milliseconds, so
        // 09:08:09.5 shows as 09:08:09Z.
        const QString date =
            entry.pubDate ? entry.pubDate->toUTC().toString(Qt::ISODate) : QStringLiteral("-");
        // The description may be absent or present but empty, and the two must look different
        // here, since one of the rows depends on it.
        lines << QStringList{entry.entryKey,
                             entry.title,
                             entry.link,
                             tramlo::test::absentOr(entry.description),
                             date}
                     .join(QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

// Keeps what it is handed, and the title it was handed with.
struct StreamRecorder : tramlo::parsing::EntryStream
{
    std::vector<tramlo::parsing::ParsedEntry> entries;
    // Stays unset when no entry was streamed, even if the feed has a title.
    std::optional<QString> feedTitle;

    // Overwrites the title on each call, so the last one handed over is kept, and takes the entry
    // over by moving it.
    void take(const std::optional<QString>& title, tramlo::parsing::ParsedEntry&& entry) override
    {
        feedTitle = title;
        entries.push_back(std::move(entry));
    }
};

// With the author and enclosures, which feedSummary() leaves out.
QString fullSummary(const ParsedFeed& feed)
{
    // The author lines follow the whole feed summary and are not mixed into it. Enclosures are
    // represented by their number alone.
    QStringList lines{feedSummary(feed)};
    for (const auto& entry : feed.entries) {
        lines << QStringList{entry.author,
                             entry.contentHTML,
                             QString::number(entry.enclosures.size())}
                     .join(QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

} // namespace

// Servers label feeds wrongly often enough that the bytes decide, never the content type.
void FeedDocumentTest::picksTheReaderByContent_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("expected");
    // Neither document gives a link, description or date, so the expected text differs only in
    // title and key: "x" comes from the guid, "j" from the id.
    const QByteArray rss = "<rss><channel><title>XML</title><item><guid>x</guid></item>"
                           "</channel></rss>";
    const QByteArray json = jsonFeed("\"title\": \"JSON\"", "{\"id\": \"j\"}");
    QTest::newRow("RSS labelled as JSON Feed")
        << rss << u"application/feed+json"_qs << u"XML |  | \nx | Untitled |  | - | -"_qs;
    QTest::newRow("JSON Feed labelled as RSS")
        << json << u"application/rss+xml"_qs << u"JSON |  | \nj | Untitled |  | - | -"_qs;
    QTest::newRow("JSON Feed labelled as HTML")
        << json << u"text/html; charset=utf-8"_qs << u"JSON |  | \nj | Untitled |  | - | -"_qs;
    QTest::newRow("JSON Feed without a label")
        << json << QString() << u"JSON |  | \nj | Untitled |  | - | -"_qs;
}

void FeedDocumentTest::picksTheReaderByContent()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, contentType);
    QFETCH(QString, expected);
    // The address is left empty, since nothing in these documents is relative.
    const ParsedFeed feed = readFeedDocument(document, QUrl(), contentType);
    QVERIFY(feed.isFeed);
    QCOMPARE(feedSummary(feed), expected);
}

void FeedDocumentTest::readsJSONFeed_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");

    QTest::newRow("minimal, version 1") << jsonFeed("\"title\": \"Feed\"",
                                                    "{\"id\": \"1\", \"content_text\": \"Hi\"}",
                                                    "https://jsonfeed.org/version/1")
                                        << u"Feed |  | \n1 | Untitled |  | Hi | -"_qs;
    // Most fields here have a rival, and the row fixes which wins: favicon over icon, url over
    // external_url, content_html over summary, content_text over content_html, and date_published
    // over date_modified. The HTML is reduced to text, with &nbsp; becoming a plain space, and
    // 03:04:05+01:00 is 02:04:05 in UTC.
    QTest::newRow("full, version 1.1")
        << jsonFeed(
               "\"title\": \" My Blog \", \"home_page_url\": \"https://blog.example/\", "
               "\"feed_url\": \"https://blog.example/feed.json\", "
               "\"icon\": \"https://blog.example/big.png\", "
               "\"favicon\": \"https://blog.example/fav.ico\", "
               "\"authors\": [{\"name\": \"Ann\"}], \"language\": \"en\"",
               "{\"id\": \"tag:blog.example,2024:1\", \"url\": \"https://blog.example/1\", "
               "\"external_url\": \"https://elsewhere.example/\", \"title\": \"First\", "
               "\"content_html\": \"<p>Hello&nbsp;<b>world</b> &check;</p>\", "
               "\"summary\": \"Short\", \"date_published\": \"2024-01-02T03:04:05+01:00\", "
               "\"date_modified\": \"2024-02-01T00:00:00Z\", \"tags\": [\"a\"]}, "
               "{\"id\": \"2\", \"title\": \"Second\", \"content_text\": \" Plain\\n text \", "
               "\"content_html\": \"<p>HTML</p>\", \"date_modified\": \"2024-02-01T00:00:00Z\"}")
        << u"My Blog | https://blog.example/ | https://blog.example/fav.ico\n"
           "tag:blog.example,2024:1 | First | https://blog.example/1 | Hello world \u2713 | "
           "2024-01-02T02:04:05Z\n"
           "2 | Second |  | Plain text | 2024-02-01T00:00:00Z"_qs;
    QTest::newRow("relative URLs against feed_url, itself against the document address")
        << jsonFeed("\"feed_url\": \"/blog/feed.json\", \"home_page_url\": \"./\", "
                    "\"icon\": \"img/icon.png\"",
                    "{\"id\": \"1\", \"url\": \"posts/1\"}, {\"external_url\": \"../away\"}")
        << u"- | https://site.example/blog/ | https://site.example/blog/img/icon.png\n"
           "1 | Untitled | https://site.example/blog/posts/1 | - | -\n"
           "https://site.example/away | Untitled | https://site.example/away | - | -"_qs;
    QTest::newRow("relative URLs against the document address without feed_url")
        << jsonFeed("\"home_page_url\": \"/\"", "{\"id\": \"1\", \"url\": \"p/1\"}")
        << u"- | https://site.example/ | \n1 | Untitled | https://site.example/feeds/p/1 | - | -"_qs;
    // An entry without an id takes its link as key, and without a link its title, a line break and
    // its date. Even {} yields an entry, with the key "Untitled\n" because both parts fall back or
    // are empty.
    QTest::newRow("missing fields: keys from link, then title and date")
        << jsonFeed("",
                    "{\"url\": \"https://a.example/1\"}, "
                    "{\"title\": \"Dated\", \"date_published\": \"2024-01-02T03:04:05Z\"}, {}")
        << u"- |  | \nhttps://a.example/1 | Untitled | https://a.example/1 | - | -\n"
           "Dated\n2024-01-02T03:04:05Z | Dated |  | - | 2024-01-02T03:04:05Z\n"
           "Untitled\n | Untitled |  | - | -"_qs;
    // A string and a number among the items are skipped without harming their neighbours. A date
    // given as a number is not read as a timestamp, and a null id is no id, so that entry's key is
    // its link.
    QTest::newRow("wrong types count as missing; a number id is its text")
        << jsonFeed(
               "\"title\": 7, \"home_page_url\": [\"x\"], \"favicon\": {}",
               "{\"id\": 42, \"title\": [\"T\"], \"url\": 5, \"content_text\": false, "
               "\"summary\": \"Sum\", \"date_published\": 1700000000}, \"not an item\", 3, "
               "{\"id\": 1.5, \"title\": \"  \"}, {\"id\": null, \"url\": \"https://a.example/n\"}")
        << u"- |  | \n42 | Untitled |  | Sum | -\n1.5 | Untitled |  | - | -\n"
           "https://a.example/n | Untitled | https://a.example/n | - | -"_qs;
    // In "a" the markup holds no text and the summary takes over. In "b" there is nothing to take
    // over, and the description stays present but empty, so the row ends in a blank field and not
    // in "-".
    QTest::newRow("descriptions: blank ones are missing, one of tags only gives way")
        << jsonFeed("",
                    "{\"id\": \"a\", \"content_text\": \" \", \"content_html\": \"<p></p>\", "
                    "\"summary\": \"S\"}, {\"id\": \"b\", \"content_html\": \"<br>\"}")
        << u"- |  | \na | Untitled |  | S | -\nb | Untitled |  |  | -"_qs;
    // 07:08:09 at two hours behind UTC is 09:08:09Z.
    QTest::newRow("unreadable date_published falls back to date_modified")
        << jsonFeed("",
                    "{\"id\": \"a\", \"date_published\": \"yesterday\", "
                    "\"date_modified\": \"2024-05-06T07:08:09.5-02:00\"}")
        << u"- |  | \na | Untitled |  | - | 2024-05-06T09:08:09Z"_qs;
    QTest::newRow("byte order mark and white space before the object")
        << "\xEF\xBB\xBF \n\t" + jsonFeed("\"title\": \"BOM\"", "") << u"BOM |  | "_qs;
    // The version alone makes this a feed; unusable items cost it the entries but not the title.
    QTest::newRow("items not an array: a feed without entries")
        << QByteArray("{\"version\": \"https://jsonfeed.org/version/1\", \"title\": \"T\", "
                      "\"items\": {\"id\": \"1\"}}")
        << u"T |  | "_qs;
    // The literal is split after \xFF because a hex escape takes in all hex digits that follow,
    // and "b" is one. The \xC3 opens a two-byte character that is not completed, and becomes a
    // single U+FFFD.
    QTest::newRow("stray bytes become U+FFFD, the rest kept")
        << jsonFeed("\"title\": \"a\xFF"
                    "b\"",
                    "{\"id\": \"x\xC3\", \"title\": \"ok\"}")
        << u"a\uFFFDb |  | \nx\uFFFD | ok |  | - | -"_qs;
    QTest::newRow("a key written twice: the last one; escaped keys read as their text")
        << jsonFeed("\"title\": \"First\", \"title\": \"Last\"",
                    "{\"\\u0069d\": \"k\", \"title\": \"T\\u00e9\", \"url\": 5, \"url\": \"/p\"}")
        << u"Last |  | \nk | T\u00e9 | https://site.example/p | - | -"_qs;
    // The first id is beyond a signed 64-bit integer and appears in the shortest form of a double,
    // so its last digits are lost. The null id falls back to title and date, giving "N\n" with no
    // date.
    QTest::newRow("ids of other kinds: a large number, a fraction, a boolean")
        << jsonFeed("",
                    "{\"id\": 12345678901234567890}, {\"id\": 1.5}, {\"id\": true}, "
                    "{\"id\": null, \"title\": \"N\"}")
        << u"- |  | \n1.2345678901234567e+19 | Untitled |  | - | -\n1.5 | Untitled |  | - | -"
           "\ntrue | Untitled |  | - | -\nN\n | N |  | - | -"_qs;
}

void FeedDocumentTest::readsJSONFeed()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    const ParsedFeed feed = readFeedDocument(document, documentAddress);
    QVERIFY(feed.isFeed);
    QCOMPARE(feedSummary(feed), expected);
}

void FeedDocumentTest::refusesWhatIsNoJSONFeed_data()
{
    QTest::addColumn<QByteArray>("document");
    const QByteArray valid = jsonFeed("\"title\": \"T\"", "{\"id\": \"1\"}");
    // Drops the closing "}]}", so the title and an item's id have been read in full before the
    // document ends.
    QTest::newRow("cut off") << valid.first(valid.size() - 3);
    QTest::newRow("trailing garbage") << valid + "}";
    QTest::newRow("no version") << QByteArray("{\"title\": \"T\", \"items\": []}");
    // The document is well formed and has items; only the address in version marks it as something
    // other than a feed.
    QTest::newRow("version of something else") << jsonFeed("", "", "https://example.org/version/1");
    QTest::newRow("version not a string") << QByteArray("{\"version\": 1, \"items\": []}");
    QTest::newRow("an array at the top")
        << QByteArray("[{\"version\": \"https://jsonfeed.org/version/1\"}]");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("a lone brace") << QByteArray("{");
    // The 600 levels are balanced and sit in a member the reader has no use for, so it is the
    // depth itself that gets the document refused.
    QTest::newRow("nested deeper than any document may be")
        << jsonFeed("\"extra\": " + QByteArray(600, '[') + QByteArray(600, ']'), "");
}

void FeedDocumentTest::refusesWhatIsNoJSONFeed()
{
    QFETCH(QByteArray, document);
    const ParsedFeed feed = readFeedDocument(document, documentAddress);
    QVERIFY(!feed.isFeed);
    // The title precedes the damage in rows such as "cut off", so whatever was read before the
    // failure has to be discarded too.
    QCOMPARE(feed.feedTitle, std::nullopt);
    QVERIFY(feed.entries.empty());
}

// A feed of 30 MB (the most a download brings), nesting within the limit, brackets in strings.
void FeedDocumentTest::readsLargeJSONFeed()
{
    QByteArray items;
    // Six opening brackets that nothing closes. Were they counted inside strings, the depth would
    // grow with each item and the document would soon be refused.
    const QByteArray text = QByteArray(1000, 'x') + "[[[{{{";
    int count = 0;
    // An item takes about 1,090 bytes, so this makes some 28,800 of them.
    while (items.size() < 30 * 1024 * 1024) {
        // Each of these items ends in a comma, so another must follow; the one added after the
        // loop closes the list. The 20 real levels of _ext are within what the reader accepts.
        items += "{\"id\": \"" + QByteArray::number(count++) + "\", \"content_text\": \"" + text +
                 "\", \"_ext\": " + QByteArray(20, '[') + QByteArray(20, ']') + "},";
    }
    items += "{\"id\": \"last\", \"title\": \"Last\"}";
    // count was raised once per item in the loop, so with this it is the exact number of items in
    // the document.
    ++count;
    // The first entries are kept; the rest, "Last" among them, are counted.
    QVERIFY(count > tramlo::parsing::maxEntriesPerDocument);
    const ParsedFeed feed = readFeedDocument(jsonFeed("\"title\": \"Big\"", items), QUrl());
    QVERIFY(feed.isFeed);
    QCOMPARE(feed.entries.size(), std::size_t(tramlo::parsing::maxEntriesPerDocument));
    // Kept and left out must add up to all the items, so passing over the surplus still means
    // finding where each one ends.
    QCOMPARE(feed.entriesLeftOut, count - tramlo::parsing::maxEntriesPerDocument);
    // All 1,006 characters are expected, so the description has not been shortened.
    QCOMPARE(feed.entries.front().description->size(), text.size());
}

// Parsing moves to worker threads: documents read at once on several threads must each come
// out as they do alone. The dates need the ICU formatters (a date alone, an unusual zone), so
// every thread builds and uses its own.
void FeedDocumentTest::readsOnSeveralThreadsAtOnce()
{
    QByteArray document = "<rss><channel><title>Feed</title>";
    for (int i = 1; i <= 20; ++i) {
        // Pads the day to two digits, so 1 gives 2006-01-01; stopping at 20 keeps the days valid.
        document += "<item><title>Item " + QByteArray::number(i) + "</title><pubDate>2006-01-" +
                    QByteArray::number(i).rightJustified(2, '0') +
                    "</pubDate><description>&lt;p&gt;Text &amp;amp; more&lt;/p&gt;</description>"
                    "</item><item><title>Zoned</title><pubDate>Mon, 02 Jan 2006 15:04 "
                    "+0100</pubDate></item>";
    }
    document += "</channel></rss>";
    // Read on this thread before the others start, as the result they are measured against.
    const QString alone = tramlo::test::parsedSummary(document);
    // Checks the reference itself, since a date that failed on all threads alike would otherwise
    // compare as equal. A date alone means midnight UTC, and 15:04 +0100 is 14:04Z.
    QVERIFY(alone.contains(u"2006-01-20T00:00:00Z"_qs));
    QVERIFY(alone.contains(u"2006-01-02T14:04:00Z"_qs));

    constexpr int threadCount = 4;
    // Sized in advance so that the vector does not move while threads hold a reference to it. Each
    // thread writes its own element, which needs no lock.
    std::vector<QString> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The index is captured by value, because the loop changes it while the threads run; the
        // document and the results outlive the threads and are captured by reference.
        threads.emplace_back([&document, &results, t] {
            for (int round = 0; round < 200; ++round) {
                const QString summary = tramlo::test::summary(readFeedDocument(document, QUrl()));
                if (round == 0 || summary != results[t]) {
                    results[t] = summary; // a differing round stays visible
                }
            }
        });
    }
    // Joining comes before any comparison. It makes the results ready to read, and a failed
    // QCOMPARE would otherwise return with threads still joinable, which ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const QString& result : results) {
        QCOMPARE(result, alone);
    }
}

// A stream gets the first entries as they are read, once nothing later can change them or the
// feed's title; together with those left in the feed they are the feed read without a stream.
void FeedDocumentTest::streamsEntriesOnceSettled_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("streamed");
    const QByteArray atom = "<feed xmlns=\"http://www.w3.org/2005/Atom\">";
    // Repeats the id as the content, so that a mixed-up entry shows in the summary. Without an
    // author the entry depends on the feed's, which is what the Atom rows turn on.
    const auto entry = [](const char* id, const char* author = nullptr) {
        QByteArray xml = QByteArray("<entry><id>") + id + "</id><content type=\"html\">&lt;b&gt;" +
                         id + "&lt;/b&gt;</content>";
        if (author) {
            xml += QByteArray("<author><name>") + author + "</name></author>";
        }
        return xml + "</entry>";
    };
    QTest::newRow("RSS, title first")
        << QByteArray("<rss><channel><title>T</title><item><guid>a</guid></item>"
                      "<item><guid>b</guid><enclosure url=\"http://x/a.mp3\"/></item>"
                      "</channel></rss>")
        << 2;
    // The title is handed over along with the entry, so the entry has to wait for it.
    QTest::newRow("RSS, title after the items")
        << QByteArray("<rss><channel><item><guid>a</guid></item><title>T</title></channel></rss>")
        << 0;
    // The image's title counts only if the channel turns out to have none, which is not known
    // until the channel ends.
    QTest::newRow("RSS without a title: the image's stands in")
        << QByteArray("<rss><channel><item><guid>a</guid></item><image><title>I</title></image>"
                      "</channel></rss>")
        << 0;
    // With the feed's author already known, "a" can be completed at once and does not have to
    // wait.
    QTest::newRow("Atom, the feed's author first")
        << atom + "<title>T</title><author><name>F</name></author>" + entry("a") + entry("b", "B") +
               "</feed>"
        << 2;
    // "a" has its own author and goes out. "b" may still get the feed's, so it waits, and "c"
    // waits behind it despite having its own, since entries stream in document order.
    QTest::newRow("Atom, the feed's author after the entries")
        << atom + "<title>T</title>" + entry("a", "A") + entry("b") + entry("c", "C") +
               "<author><name>F</name></author></feed>"
        << 1;
    QByteArray many; // far past any buffer libxml2 reads ahead into
    for (int i = 0; i < 3000; ++i) {
        // The pointer comes from a temporary that lives to the end of this statement, long enough
        // for entry() to copy the text.
        many += entry(QByteArray::number(i).constData());
    }
    // The 3,000 entries take up well over 200,000 bytes, so holding "b" back cannot rest on the
    // author having happened to be in a buffer already.
    QTest::newRow("Atom, the feed's author far after the entries")
        << atom + "<title>T</title>" + entry("a", "A") + entry("b") + many +
               "<author><name>F</name></author></feed>"
        << 1;
    // No author follows anywhere, so entries without one are final as they are and both stream.
    QTest::newRow("Atom without any author")
        << atom + "<title>T</title>" + entry("a") + entry("b") + "</feed>" << 2;
    // The author to come belongs to "b", but it is enough to hold "a" back, and "b" with it.
    QTest::newRow("Atom, an entry's author still to come")
        << atom + "<title>T</title>" + entry("a") + entry("b", "B") + "</feed>" << 0;
    // The look-ahead reads the bytes as received: one the repair drops may join an author's name.
    QTest::newRow(
        "Atom, the feed's author after the entries, its name split by a control character")
        << atom + "<title>T</title>" + entry("a") + "<aut\x01hor><name>F</name></aut\x01hor></feed>"
        << 0;
    QTest::newRow("Atom, the feed's author after the entries, its name split by a reference")
        << atom + "<title>T</title>" + entry("a") + "<aut&#0;hor><name>F</name></aut&#0;hor></feed>"
        << 0;
    // There is no author here at all. Where the look-ahead cannot read the bytes it cannot rule
    // one out, so the entries are held back.
    QTest::newRow("Atom, an author in windows-1252, which the look-ahead does not read")
        << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + atom + "<title>T</title>" +
               entry("a") + entry("b") + "</feed>"
        << 0;
    // The author element comes from expanding &a; after the entry, where no tag stands in the
    // text, and it must still reach "a".
    QTest::newRow("Atom, authors in a declared entity")
        << QByteArray("<!DOCTYPE feed [<!ENTITY a \"<author><name>E</name></author>\">]>") + atom +
               "<title>T</title>" + entry("a") + "&a;</feed>"
        << 0;
    // The title comes first here too, yet nothing streams: JSON entries all stay in the returned
    // feed.
    QTest::newRow("JSON Feed") << jsonFeed("\"title\": \"T\"", "{\"id\": \"a\"}, {\"id\": \"b\"}")
                               << 0;
}

void FeedDocumentTest::streamsEntriesOnceSettled()
{
    QFETCH(QByteArray, document);
    QFETCH(int, streamed);
    // The reading without a stream is the reference for both the title and the entries.
    const ParsedFeed whole = readFeedDocument(document, documentAddress);
    StreamRecorder stream;
    ParsedFeed rest = readFeedDocument(document, documentAddress, QString(), stream);
    QCOMPARE(int(stream.entries.size()), streamed);
    // Read in pieces, as the tool reads a file, the same entries stream.
    tramlo::parsing::MemoryReader reader(document);
    StreamRecorder pieces;
    readFeedDocument(reader, documentAddress, QString(), pieces);
    // For the second path only the number of streamed entries is compared; their contents are
    // checked for the first.
    QCOMPARE(int(pieces.entries.size()), streamed);
    // With nothing streamed the recorder was not given a title, while the feed may well have one.
    if (streamed > 0) {
        QCOMPARE(stream.feedTitle, whole.feedTitle);
    }
    // Streamed entries came before those left in the feed, so they go in at the front. Moving them
    // hollows out the recorder's copies, so its count had to be checked earlier.
    rest.entries.insert(rest.entries.begin(),
                        std::make_move_iterator(stream.entries.begin()),
                        std::make_move_iterator(stream.entries.end()));
    // An entry handed over too soon would lack something the plain reading has, such as the feed's
    // author, and would show up here.
    QCOMPARE(fullSummary(rest), fullSummary(whole));
}
