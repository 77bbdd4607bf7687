#include "EntryContentTest.h"

#include "parsing/ParsedFeed.h"

#include <QTest>

using tramlo::parsing::ParsedEnclosure;
using tramlo::parsing::ParsedEntry;
using tramlo::parsing::readFeedDocument;

namespace {

// The item is pasted in as it stands, so it must already be escaped XML. The prefixes are declared
// on the root, which lets a row use content:, dc: and media: freely.
QByteArray rss(const QByteArray& item)
{
    return "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Feed</title><item>" +
           item + "</item></channel></rss>";
}

// The feed's children go in before the entry, so an author given there has been read by the time
// the entry is.
QByteArray atom(const QByteArray& entry, const QByteArray& feedChildren = {})
{
    return "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><title>Feed</title>" +
           feedChildren + "<entry>" + entry + "</entry></feed>";
}

// Feed members are pasted straight before "items" and so must end in a comma, as in "\"feed_url\":
// \"...\", ". The item must not be empty, since a comma already follows the id.
QByteArray json(const QByteArray& item, const QByteArray& feedMembers = {})
{
    return "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"Feed\", " +
           feedMembers + "\"items\": [{\"id\": \"1\", " + item + "}]}";
}

// "content / base / author / enclosures", each enclosure "url type length" ("-" for none).
QString wholePost(const ParsedEntry& entry)
{
    QStringList enclosures;
    for (const ParsedEnclosure& enclosure : entry.enclosures) {
        // The length is tested for being set, not for its value: a stored 0 would print as "0". A
        // "-" in a row whose document says length="0" thus shows that the reader dropped it.
        enclosures << QStringList{enclosure.url,
                                  enclosure.type.isEmpty() ? u"-"_qs : enclosure.type,
                                  enclosure.length ? QString::number(*enclosure.length) : u"-"_qs}
                          .join(u' ');
    }
    // Null and empty strings both become "-", so these rows cannot tell one from the other.
    const auto orDash = [](const QString& text) {
        return text.isEmpty() ? u"-"_qs : text;
    };
    return QStringList{orDash(entry.contentHTML),
                       orDash(entry.contentBase),
                       orDash(entry.author),
                       orDash(enclosures.join(u"; "))}
        .join(u" / ");
}

} // namespace

void EntryContentTest::readsWholePost_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");
    // RSS 2.0 and RSS 1.0
    QTest::newRow("RSS content:encoded wins over the description")
        << rss("<description>Short</description>"
               "<content:encoded><![CDATA[<p>Whole <img src=\"a.png\"></p>]]></content:encoded>")
        << u"<p>Whole <img src=\"a.png\"></p> / https://blog.example/feed / - / -"_qs;
    // The text is escaped twice. Reading the XML undoes one level, turning &amp;amp; into &amp;,
    // and the rest must stay because it is HTML by then.
    QTest::newRow("RSS description's raw markup when there is no content")
        << rss("<description>&lt;p&gt;Tom &amp;amp; Jerry&lt;/p&gt;</description>")
        << u"<p>Tom &amp; Jerry</p> / https://blog.example/feed / - / -"_qs;
    // Child elements are written back out as HTML: <br/> becomes <br>, while the & and the quotes
    // in the href are escaped again so that the attribute does not end early.
    QTest::newRow("RSS naked child markup keeps its attributes, void elements unclosed")
        << rss("<description>Hi <a href=\"x?a=1&amp;b=&quot;2&quot;\">link</a><br/>end"
               "</description>")
        << u"Hi <a href=\"x?a=1&amp;b=&quot;2&quot;\">link</a><br>end / https://blog.example/feed / - / -"_qs;
    QTest::newRow("RSS blank content gives way to the description")
        << rss("<content:encoded>  </content:encoded><description>Text</description>")
        << u"Text / https://blog.example/feed / - / -"_qs;
    // Unlike description, whose text is taken as HTML, this text is plain, so the < has to be
    // escaped to survive as a character.
    QTest::newRow("RSS media:description in plain text is escaped")
        << rss("<media:description>1 &lt; 2</media:description>")
        << u"1 &lt; 2 / https://blog.example/feed / - / -"_qs;
    // dc:creator stands first in the document, which shows that the choice goes by element and not
    // by position. The line break within the name becomes a single space.
    QTest::newRow("RSS author wins over dc:creator, white space collapsed")
        << rss("<dc:creator>Creator</dc:creator><author> jo@example.org\n (Jo) </author>")
        << u"- / https://blog.example/feed / jo@example.org (Jo) / -"_qs;
    QTest::newRow("RSS dc:creator alone")
        << rss("<dc:creator>Ann</dc:creator>") << u"- / https://blog.example/feed / Ann / -"_qs;
    // Five enclosures go in and three come out. The ftp: and javascript: ones are dropped; lengths
    // of 0 and -5 count as absent without costing the enclosure, and the type loses its
    // surrounding blanks.
    QTest::newRow("RSS enclosures resolved, in order; only web addresses")
        << rss("<enclosure url=\"/ep1.mp3\" type=\"audio/mpeg\" length=\"1234\"/>"
               "<enclosure url=\"ftp://a.example/x\" type=\"audio/mpeg\"/>"
               "<enclosure url=\"javascript:alert(1)\"/>"
               "<enclosure url=\"https://cdn.example/ep1.ogg\" length=\"0\"/>"
               "<enclosure url=\"https://cdn.example/ep1.m4a\" length=\"-5\" type=\" audio/mp4 "
               "\"/>")
        << u"- / https://blog.example/feed / - / https://blog.example/ep1.mp3 audio/mpeg 1234; "
           "https://cdn.example/ep1.ogg - -; https://cdn.example/ep1.m4a audio/mp4 -"_qs;
    // The item's base replaces the document address for both uses: it is reported as the content's
    // base, and a.mp3 resolves under /posts/.
    QTest::newRow("RSS item xml:base is the content's base and resolves enclosures")
        << QByteArray("<rss><channel><item xml:base=\"https://other.example/posts/\">"
                      "<description>x</description><enclosure url=\"a.mp3\"/></item>"
                      "</channel></rss>")
        << u"x / https://other.example/posts/ / - / https://other.example/posts/a.mp3 - -"_qs;
    // Here the item is a child of the root itself, with no channel around it.
    QTest::newRow("RSS 1.0 content:encoded and dc:creator")
        << QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                      "xmlns=\"http://purl.org/rss/1.0/\" "
                      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item>"
                      "<content:encoded>&lt;b&gt;B&lt;/b&gt;</content:encoded>"
                      "<dc:creator>Ann</dc:creator></item></rdf:RDF>")
        << u"<b>B</b> / https://blog.example/feed / Ann / -"_qs;
    QTest::newRow("no content at all")
        << rss("<title>T</title>") << u"- / https://blog.example/feed / - / -"_qs;
    // Atom
    QTest::newRow("Atom html content wins over the summary")
        << atom("<summary>S</summary><content type=\"html\">&lt;p&gt;C&lt;/p&gt;</content>")
        << u"<p>C</p> / https://blog.example/feed / - / -"_qs;
    // The wrapping div is kept but loses its namespace declaration. Text that was escaped in the
    // XML is escaped again, so "<b>" stays text and does not turn into an element.
    QTest::newRow("Atom xhtml content as its markup, its text escaped")
        << atom("<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                "<p class=\"x\">a &lt;b&gt; &amp; <img src=\"i.png\" alt=\"&quot;q&quot;\"/></p>"
                "</div></content>")
        << u"<div><p class=\"x\">a &lt;b&gt; &amp; <img src=\"i.png\" alt=\"&quot;q&quot;\"></p>"
           "</div> / https://blog.example/feed / - / -"_qs;
    // Content without a type is plain text, so the "<b>" it spells out must come through as
    // visible characters.
    QTest::newRow("Atom text content escaped")
        << atom("<content>1 &lt; 2 &amp; &lt;b&gt;</content>")
        << u"1 &lt; 2 &amp; &lt;b&gt; / https://blog.example/feed / - / -"_qs;
    // A content element with src has nothing inline to show, so it must not win over the summary
    // by merely being there.
    QTest::newRow("Atom summary when content is out of line")
        << atom("<content src=\"https://a.example/full\"/><summary type=\"html\">&lt;i&gt;S"
                "&lt;/i&gt;</summary>")
        << u"<i>S</i> / https://blog.example/feed / - / -"_qs;
    QTest::newRow("Atom content's own xml:base is its base")
        << atom("<content type=\"html\" xml:base=\"https://c.example/dir/\">x</content>")
        << u"x / https://c.example/dir/ / - / -"_qs;
    // Just the name is taken from the author, not the email, and the alternate link does not count
    // as an enclosure.
    QTest::newRow("Atom author name; enclosure links resolved")
        << atom("<author><name> Ann\n Lee </name><email>a@example.org</email></author>"
                "<link rel=\"enclosure\" href=\"ep.mp3\" type=\"audio/mpeg\" length=\"99\"/>"
                "<link rel=\"alternate\" href=\"https://blog.example/post\"/>")
        << u"- / https://blog.example/feed / Ann Lee / https://blog.example/ep.mp3 audio/mpeg 99"_qs;
    QTest::newRow("Atom entry without an author has the feed's")
        << atom("<title>T</title>", "<author><name>Feed Author</name></author>")
        << u"- / https://blog.example/feed / Feed Author / -"_qs;
    // The source's author comes first in the entry, so taking the first author found at any depth
    // would give "Elsewhere".
    QTest::newRow("Atom entry's own author wins over the feed's; a source's is not it")
        << atom("<source><author><name>Elsewhere</name></author></source>"
                "<author><name>Own</name></author>",
                "<author><name>Feed Author</name></author>")
        << u"- / https://blog.example/feed / Own / -"_qs;
    // JSON Feed
    QTest::newRow("JSON content_html wins over content_text")
        << json("\"content_text\": \"plain\", \"content_html\": \"<p>Hi</p>\"")
        << u"<p>Hi</p> / https://blog.example/feed / - / -"_qs;
    QTest::newRow("JSON content_text escaped")
        << json("\"content_text\": \"a < b & c\"")
        << u"a &lt; b &amp; c / https://blog.example/feed / - / -"_qs;
    // A content_html of one blank counts as missing. The summary is plain text, hence the escaped
    // <s>.
    QTest::newRow("JSON summary escaped when there is no content")
        << json("\"content_html\": \" \", \"summary\": \"<s>\"")
        << u"&lt;s&gt; / https://blog.example/feed / - / -"_qs;
    // Relative attachments resolve against feed_url, not the document address. The file: address
    // and the numeric url lose their attachments, while a size of 1.5 loses only the size.
    QTest::newRow("JSON authors[0], feed_url as base, attachments")
        << json("\"authors\": [{\"name\": \"First\"}, {\"name\": \"Second\"}], \"attachments\": "
                "[{\"url\": \"ep.mp3\", \"mime_type\": \"audio/mpeg\", \"size_in_bytes\": 42}, "
                "{\"url\": \"file:///etc/passwd\"}, {\"url\": 5}, "
                "{\"url\": \"https://cdn.example/x.ogg\", \"size_in_bytes\": 1.5}]",
                "\"feed_url\": \"https://json.example/feed.json\", ")
        << u"- / https://json.example/feed.json / First / https://json.example/ep.mp3 audio/mpeg "
           "42; https://cdn.example/x.ogg - -"_qs;
    QTest::newRow("JSON 1.0 author object")
        << json("\"author\": {\"name\": \"Old\"}") << u"- / https://blog.example/feed / Old / -"_qs;
    QTest::newRow("JSON item without an author has the feed's")
        << json("\"title\": \"T\"", "\"authors\": [{\"name\": \"Feed Author\"}], ")
        << u"- / https://blog.example/feed / Feed Author / -"_qs;
}

void EntryContentTest::readsWholePost()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    const auto parsed = readFeedDocument(document, QUrl(u"https://blog.example/feed"_qs));
    QVERIFY(parsed.isFeed);
    // A failed QCOMPARE returns from the test, so front() below is not reached with an empty list.
    QCOMPARE(parsed.entries.size(), std::size_t(1));
    QCOMPARE(wholePost(parsed.entries.front()), expected);
}

// Content is kept up to a few MiB per entry, cut before an unfinished tag and never inside a
// character; the description and the next entry are read as ever.
void EntryContentTest::boundsContent()
{
    const qsizetype limit = 4 * 1024 * 1024;
    // Places the limit inside the tag: the 'a's fill limit - 3 bytes, the two bytes of é bring
    // that to limit - 1, and the "<" is the last byte that fits. A plain cut at the limit would
    // leave a stray "<" at the end.
    QByteArray body =
        QByteArray(limit - 3, 'a') + "\xc3\xa9<p class=\"cut\">" + QByteArray(1000, 'b');
    // The same body goes through both readers, as CDATA and as a JSON string, and both must cut it
    // at the same place.
    for (const bool json : {false, true}) {
        const QByteArray document =
            json ? "{\"version\": \"https://jsonfeed.org/version/1\", \"items\": [{\"id\": \"1\", "
                   "\"content_html\": \"" +
                       body.replace('"', "\\\"") + "\"}, {\"id\": \"2\"}]}"
                 : "<rss><channel><item><description>D</description><content:encoded "
                   "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><![CDATA[" +
                       body +
                       "]]></content:encoded></item><item><title>Next</title></item>"
                       "</channel></rss>";
        const auto parsed = readFeedDocument(document, QUrl());
        QCOMPARE(parsed.entries.size(), std::size_t(2));
        const QString& content = parsed.entries.front().contentHTML;
        // The limit counts UTF-8 bytes but size() counts UTF-16 units, in which é is one, so the
        // result is 4194302.
        QCOMPARE(content.size(), limit - 3 + 1); // the 'a's and the é, not the tag it would split
        QVERIFY(content.endsWith(u"a\u00e9"));
        // The second entry has no content, so this fails if any of the first one's surplus spills
        // over into it.
        QCOMPARE(parsed.entries.back().contentHTML, QString());
        // replace() edits body in place, so the JSON pass leaves its quotes escaped. This puts
        // them back, and changes nothing after the XML pass.
        body.replace("\\\"", "\"");
    }
}
