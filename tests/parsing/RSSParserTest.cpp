/*
 * Fixes how RSS 2.0, RSS 1.0 and Atom documents become entries, by comparing a short text summary
 * of the parse with the expected one. Nearly all tests are tables: Qt Test calls the method ending
 * in _data for its rows, then runs the method of the same name once for each row. In the expected
 * text nothing between two bars means an empty value and a dash an absent one, and several rows
 * turn on that difference. The rows on relative links also give a document address, the rows on
 * recognising feeds a flag, and the last test calls the parser's own functions.
 */
#include "RSSParserTest.h"

#include "ParsedSummary.h"

#include "parsing/RSSParser.h"

#include <QTest>

using tramlo::parsing::RSSParser;
using tramlo::test::parsedSummary;

namespace {

// Puts the items into a channel titled "Feed", which is why the expected texts of these rows begin
// with that line. A prefix used in the items is undeclared unless its declaration is passed as the
// second argument.
QByteArray rss(const QByteArray& items, const QByteArray& namespaces = {})
{
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" " + namespaces +
           "><channel><title>Feed</title>\n" + items + "\n</channel></rss>\n";
}

// The Atom namespace is the default one here, so elements without a prefix in the entries are Atom
// elements.
QByteArray atom(const QByteArray& entries, const QByteArray& namespaces = {})
{
    return "<feed xmlns=\"http://www.w3.org/2005/Atom\" " + namespaces + "><title>Feed</title>\n" +
           entries + "\n</feed>\n";
}

// A complete attribute, ready to be put into a root tag; rows that leave it out test the
// undeclared prefix.
const QByteArray dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
const QByteArray content = "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"";
const QByteArray media = "xmlns:media=\"http://search.yahoo.com/mrss/\"";

// For the tables with just a document and its summary. The values of a row must follow in this
// order.
void addSummaryColumns()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");
}

} // namespace

void RSSParserTest::readsEntriesInDocumentOrder_data()
{
    addSummaryColumns();
    // The second item has only a title. Its missing link shows as empty, while its missing
    // description and date show as dashes.
    QTest::newRow("RSS 2.0") << rss("<item><title>One</title><link>http://a.example/1</link>"
                                    "<description>First</description>"
                                    "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item>"
                                    "<item><title>Two</title></item>")
                             << u"Feed\n"
                                "One | http://a.example/1 | First | 2003-06-10T04:00:00Z\n"
                                "Two |  | - | -"_qs;
    // The time is given at +02:00, so 06:00 becomes 04:00 in UTC, the form in which the summary
    // writes dates.
    QTest::newRow("Atom") << atom("<entry><title>One</title><link href=\"http://a.example/1\"/>"
                                  "<summary>First</summary>"
                                  "<published>2003-06-10T06:00:00+02:00</published></entry>")
                          << u"Feed\nOne | http://a.example/1 | First | 2003-06-10T04:00:00Z"_qs;
    // In RSS 1.0 the items stand beside the channel, not inside it. The date has no seconds and is
    // still read.
    QTest::newRow("RSS 1.0")
        << QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                      "xmlns=\"http://purl.org/rss/1.0/\" " +
                      dc +
                      "><channel><title>Feed</title></channel>"
                      "<item><title>One</title><link>http://a.example/1</link>"
                      "<description>First</description><dc:date>2003-06-10T04:00Z</dc:date></item>"
                      "</rdf:RDF>")
        << u"Feed\nOne | http://a.example/1 | First | 2003-06-10T04:00:00Z"_qs;
    QTest::newRow("no entries") << rss("") << u"Feed"_qs;
    QTest::newRow("missing title is Untitled")
        << rss("<item><title> </title><link>http://a.example/1</link></item>")
        << u"Feed\nUntitled | http://a.example/1 | - | -"_qs;
}

// No address is given for the document, so links in these rows can't be resolved against one.
void RSSParserTest::readsEntriesInDocumentOrder()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

void RSSParserTest::readsTextWhole_data()
{
    addSummaryColumns();
    // The reference stands in the middle of the text, so a reader that kept only the part before
    // or after it would lose half of the title.
    QTest::newRow("entities inside a title")
        << rss("<item><title>Tom &amp; Jerry</title></item>") << u"Feed\nTom & Jerry |  | - | -"_qs;
    QTest::newRow("entities inside the feed title")
        << QByteArray("<rss><channel><title>News &amp; Views</title></channel></rss>")
        << u"News & Views"_qs;
    // CDATA only changes how the characters are written. The description is still treated as HTML
    // and loses its tags, the ampersand in the link is taken as it is, and the date is read as
    // usual.
    QTest::newRow("CDATA in every field")
        << rss("<item><title><![CDATA[Caf\xc3\xa9 & Bar]]></title>"
               "<link><![CDATA[http://a.example/?a=1&b=2]]></link>"
               "<description><![CDATA[<p>Hi <b>there</b></p>]]></description>"
               "<pubDate><![CDATA[Tue, 10 Jun 2003 04:00:00 GMT]]></pubDate></item>")
        << u"Feed\nCafé & Bar | http://a.example/?a=1&b=2 | Hi there | 2003-06-10T04:00:00Z"_qs;
    QTest::newRow("feed title only in CDATA")
        << QByteArray("<rss><channel><title><![CDATA[Only CDATA]]></title>\n</channel></rss>")
        << u"Only CDATA"_qs;
    // The parts are joined first and trimmed afterwards. Trimming each part would lose the space
    // after the comma and give "Part one,part two".
    QTest::newRow("text then CDATA, trimmed once")
        << rss("<item><title>  Part one, <![CDATA[part two]]>  </title></item>")
        << u"Feed\nPart one, part two |  | - | -"_qs;
    QTest::newRow("link trimmed") << rss("<item><link>\n   http://a.example/1\n  </link></item>")
                                  << u"Feed\nUntitled | http://a.example/1 | - | -"_qs;
}

void RSSParserTest::readsTextWhole()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

// In several rows the wrong element comes first in the document, so simply taking the first title
// found would fail.
void RSSParserTest::takesFieldsFromTheRightElement_data()
{
    addSummaryColumns();
    // The markup isn't escaped, so the XML has real child elements inside the description. Their
    // text counts as part of it, with the spaces around it kept.
    QTest::newRow("nested markup in a description is text")
        << rss("<item><description>Hello <b>world</b> again</description></item>")
        << u"Feed\nUntitled |  | Hello world again | -"_qs;
    // Nothing stands between the two paragraphs in the document; the space in "One Two" comes from
    // the cleanup.
    QTest::newRow("block elements in naked markup separate words")
        << rss("<item><description><p>One</p><p>Two</p></description></item>")
        << u"Feed\nUntitled |  | One Two | -"_qs;
    QTest::newRow("Atom source title is not the entry title")
        << atom("<entry><source><title>Elsewhere</title></source><title>Mine</title></entry>")
        << u"Feed\nMine |  | - | -"_qs;
    QTest::newRow("image title is not the feed title")
        << QByteArray("<rss><channel><image><title>Logo</title></image><title>Real</title>"
                      "</channel></rss>")
        << u"Real"_qs;
    // The item comes before the channel's title, so the feed's title has to be accepted even after
    // an entry.
    QTest::newRow("item title is not the feed title")
        << QByteArray("<rss><channel><item><title>Entry</title></item><title>Real</title>"
                      "</channel></rss>")
        << u"Real\nEntry |  | - | -"_qs;
    // The image's title serves only because the channel has none of its own; the title of the item
    // is not considered.
    QTest::newRow("without a channel title, the first title outside entries")
        << QByteArray("<rss><channel><image><title>Logo</title></image>"
                      "<item><title>Entry</title></item></channel></rss>")
        << u"Logo\nEntry |  | - | -"_qs;
    // White space alone gives no title at all, hence the dash and not an empty line.
    QTest::newRow("empty feed title is absent")
        << QByteArray("<rss><channel><title>  </title></channel></rss>") << u"-"_qs;
    // The inner item neither starts an entry nor replaces the title of the outer one.
    QTest::newRow("an item nested in an item is not an entry")
        << rss("<item><title>Outer</title><item><title>Inner</title></item></item>")
        << u"Feed\nOuter |  | - | -"_qs;
    // The same element does count inside media:group, as a row on descriptions further down shows,
    // so its parent decides.
    QTest::newRow("media:content's description is not the entry's")
        << rss("<item><media:content url=\"http://a.example/v\">"
               "<media:description>Nested</media:description></media:content></item>",
               media)
        << u"Feed\nUntitled |  | - | -"_qs;
}

void RSSParserTest::takesFieldsFromTheRightElement()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

// Elements are told apart by the namespace address, so the prefix may be any name as long as it is
// declared.
void RSSParserTest::matchesElementsByNamespace_data()
{
    addSummaryColumns();
    QTest::newRow("dc:date under any prefix")
        << rss("<item><x:date>2003-06-10T04:00:00Z</x:date></item>",
               "xmlns:x=\"http://purl.org/dc/elements/1.1/\"")
        << u"Feed\nUntitled |  | - | 2003-06-10T04:00:00Z"_qs;
    // Without a prefix the element is in no namespace, and the name alone is not enough.
    QTest::newRow("encoded without the content namespace is ignored")
        << rss("<item><encoded>Not content</encoded></item>") << u"Feed\nUntitled |  | - | -"_qs;
    QTest::newRow("content:encoded under another prefix")
        << rss("<item><c:encoded>&lt;p&gt;Body&lt;/p&gt;</c:encoded></item>",
               "xmlns:c=\"http://purl.org/rss/1.0/modules/content/\"")
        << u"Feed\nUntitled |  | Body | -"_qs;
    QTest::newRow("a foreign namespace's description is ignored")
        << rss("<item><x:description>Foreign</x:description></item>",
               "xmlns:x=\"http://example.org/other\"")
        << u"Feed\nUntitled |  | - | -"_qs;
    // No default namespace is declared here, so the root, the entries and their children are all
    // recognised through the prefix.
    QTest::newRow("Atom under a prefix")
        << QByteArray("<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:title>Feed</a:title>"
                      "<a:entry><a:title>One</a:title><a:link href=\"http://a.example/1\"/>"
                      "</a:entry></a:feed>")
        << u"Feed\nOne | http://a.example/1 | - | -"_qs;
    // The document is still read although two prefixes are undeclared. Their elements are ignored:
    // the title isn't taken from the first of them, and the date stays absent.
    QTest::newRow("an undeclared prefix is no namespace we know")
        << rss("<item><media:title>Not the title</media:title><title>Title</title>"
               "<dc:date>2003-06-10T04:00:00Z</dc:date></item>")
        << u"Feed\nTitle |  | - | -"_qs;
    // The same element gives the date of an Atom entry, so its meaning depends on the kind of feed
    // as well as on its namespace.
    QTest::newRow("atom:updated inside RSS is not a date")
        << rss("<item><atom:updated>2003-06-10T04:00:00Z</atom:updated></item>",
               "xmlns:atom=\"http://www.w3.org/2005/Atom\"")
        << u"Feed\nUntitled |  | - | -"_qs;
}

void RSSParserTest::matchesElementsByNamespace()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

// The order of preference decides, not the order in the document, and a value that is empty or
// can't be read gives way to the next one.
void RSSParserTest::takesOneDateAndOneDescription_data()
{
    addSummaryColumns();
    // The updated date comes first and is the later one, so neither position nor recency explains
    // the choice.
    QTest::newRow("Atom published wins over updated")
        << atom("<entry><updated>2004-01-01T00:00:00Z</updated>"
                "<published>2003-06-10T04:00:00Z</published></entry>")
        << u"Feed\nUntitled |  | - | 2003-06-10T04:00:00Z"_qs;
    QTest::newRow("Atom updated alone")
        << atom("<entry><updated>2004-01-01T00:00:00Z</updated></entry>")
        << u"Feed\nUntitled |  | - | 2004-01-01T00:00:00Z"_qs;
    // The preferred element comes second here too.
    QTest::newRow("RSS pubDate wins over dc:date")
        << rss("<item><dc:date>2004-01-01T00:00:00Z</dc:date>"
               "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item>",
               dc)
        << u"Feed\nUntitled |  | - | 2003-06-10T04:00:00Z"_qs;
    // With no other date to fall back to, the entry has none; the text is not passed on.
    QTest::newRow("unreadable date is absent")
        << rss("<item><pubDate>sometime soon</pubDate></item>") << u"Feed\nUntitled |  | - | -"_qs;
    QTest::newRow("unreadable pubDate falls back to dc:date")
        << rss("<item><pubDate>sometime soon</pubDate>"
               "<dc:date>2004-01-01T00:00:00Z</dc:date></item>",
               dc)
        << u"Feed\nUntitled |  | - | 2004-01-01T00:00:00Z"_qs;
    QTest::newRow("unreadable published falls back to updated")
        << atom("<entry><published>0000-00-00</published>"
                "<updated>2004-01-01T00:00:00Z</updated></entry>")
        << u"Feed\nUntitled |  | - | 2004-01-01T00:00:00Z"_qs;
    // Goes through all three in turn: published, updated, then dc:date. The last is given at
    // +01:00, so 04:05:06 becomes 03:05:06 in UTC.
    QTest::newRow("unreadable published and updated fall back to dc:date")
        << atom("<entry><published>tomorrow</published><updated>n/a</updated>"
                "<dc:date>2005-02-03T04:05:06+01:00</dc:date></entry>",
                dc)
        << u"Feed\nUntitled |  | - | 2005-02-03T03:05:06Z"_qs;
    QTest::newRow("a readable first date is never passed over")
        << atom("<entry><published>2003-06-10T04:00:00Z</published>"
                "<updated>2004-01-01T00:00:00Z</updated></entry>",
                dc)
        << u"Feed\nUntitled |  | - | 2003-06-10T04:00:00Z"_qs;
    // The summary wins although it comes second and is the shorter text.
    QTest::newRow("Atom summary wins over content")
        << atom("<entry><content>Long</content><summary>Short</summary></entry>")
        << u"Feed\nUntitled |  | Short | -"_qs;
    // The content is only referred to by its address, so there is no text in the document to take.
    QTest::newRow("Atom content with src gives no description")
        << atom("<entry><content src=\"http://a.example/body\" type=\"text/html\"/></entry>")
        << u"Feed\nUntitled |  | - | -"_qs;
    QTest::newRow("RSS description wins over content:encoded")
        << rss("<item><content:encoded>Long</content:encoded><description>Short</description>"
               "</item>",
               content)
        << u"Feed\nUntitled |  | Short | -"_qs;
    // The description is there but holds only white space, so it doesn't keep content:encoded from
    // being used.
    QTest::newRow("content:encoded when the description is empty")
        << rss("<item><description> </description><content:encoded>Long</content:encoded></item>",
               content)
        << u"Feed\nUntitled |  | Long | -"_qs;
    // The group is a level between the entry and the description, and the description is still
    // found.
    QTest::newRow("media:description in media:group")
        << atom("<entry><media:group><media:description>Video text</media:description>"
                "</media:group></entry>",
                media)
        << u"Feed\nUntitled |  | Video text | -"_qs;
    QTest::newRow("whitespace-only description is absent")
        << rss("<item><description>\n  \t</description></item>") << u"Feed\nUntitled |  | - | -"_qs;
    // The bytes are a no-break space and an ideographic space. If only ASCII white space counted
    // as blank, this description would hide the content after it.
    QTest::newRow("description of Unicode white space only is absent")
        << rss("<item><description> \xC2\xA0\n\xE3\x80\x80</description>"
               "<content:encoded>Long</content:encoded></item>",
               content)
        << u"Feed\nUntitled |  | Long | -"_qs;
    QTest::newRow("description after Unicode white space is kept")
        << rss("<item><description>\xC2\xA0 Short</description></item>")
        << u"Feed\nUntitled |  | Short | -"_qs;
    // Differs from the white space rows: the element has content, the tags, so the description is
    // present and becomes empty once they are removed. Hence nothing between the bars where those
    // rows have a dash.
    QTest::newRow("description of tags only is present and empty")
        << rss("<item><description>&lt;p&gt;&lt;/p&gt;</description></item>")
        << u"Feed\nUntitled |  |  | -"_qs;
    // The first one is taken and the second is dropped.
    QTest::newRow("two descriptions are never joined")
        << rss("<item><description>First</description><description>Second</description></item>")
        << u"Feed\nUntitled |  | First | -"_qs;
}

void RSSParserTest::takesOneDateAndOneDescription()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

// The type attribute decides whether the text is used as it is or treated as markup. In the row on
// type and mode, content marked as base64 in any case gives no description, while the near miss
// "base6" is read as text.
void RSSParserTest::readsAtomTextByType_data()
{
    addSummaryColumns();
    // After the XML escapes are undone the title contains "<b>", which type "text" leaves in
    // place. The summary has no type and is handled in the same way.
    QTest::newRow("text keeps escaped brackets literally")
        << atom("<entry><title type=\"text\">&lt;b&gt;bold&lt;/b&gt;</title>"
                "<summary>a &lt;blink&gt; tag</summary></entry>")
        << u"Feed\n<b>bold</b> |  | a <blink> tag | -"_qs;
    // Two layers are undone: XML turns "Q&amp;amp;A" into "Q&amp;A", and the HTML cleanup turns
    // that into "Q&A".
    QTest::newRow("html goes through the cleanup")
        << atom("<entry><title type=\"html\">Q&amp;amp;A &lt;b&gt;now&lt;/b&gt;</title>"
                "<summary type=\"html\">&lt;p&gt;Hello&amp;nbsp;&lt;b&gt;world&lt;/b&gt;&lt;/p&gt;"
                "</summary></entry>")
        << u"Feed\nQ&A now |  | Hello world | -"_qs;
    // Real child elements are markup, but the escaped "<em>" is text of the document and must
    // appear as such. A second pass that treated it as HTML would remove it.
    QTest::newRow("xhtml gives the text of its div")
        << atom("<entry><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                "An <b>&lt;em&gt;</b> tag</div></title>"
                "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                "<p>One</p><p>Two &amp; three</p></div></content></entry>")
        << u"Feed\nAn <em> tag |  | One Two & three | -"_qs;
    // Compared as Qt compares ignoring case: ASCII in any case, and Unicode's folding (a long s
    // is an s) past ASCII.
    QTest::newRow("type and mode in any case")
        << atom("<entry><title type=\"HTML\">A &lt;b&gt;B&lt;/b&gt;</title>"
                "<content mode=\"BA\xC5\xBF"
                "e64\">QUFB</content></entry>"
                "<entry><content type=\"Text/Plain\" mode=\"base6\">&lt;p&gt;</content></entry>")
        << u"Feed\nA B |  | - | -\nUntitled |  | <p> | -"_qs;
    // The feed's own title follows the same rules as the titles of entries.
    QTest::newRow("feed title of type html")
        << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\">"
                      "<title type=\"html\">&lt;b&gt;Bold&lt;/b&gt; news</title></feed>")
        << u"Bold news"_qs;
}

void RSSParserTest::readsAtomTextByType()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

// In Atom the relation comes first and the type decides among alternates. In RSS the link element
// comes first and a guid can stand in for it.
void RSSParserTest::choosesEntryLink_data()
{
    addSummaryColumns();
    // The wanted link stands fourth of five, so its position doesn't help.
    QTest::newRow("alternate after self, edit and replies")
        << atom("<entry><link rel=\"self\" href=\"http://a.example/self\"/>"
                "<link rel=\"edit\" href=\"http://a.example/edit\"/>"
                "<link rel=\"replies\" href=\"http://a.example/replies\"/>"
                "<link rel=\"alternate\" type=\"text/html\" href=\"http://a.example/post\"/>"
                "<link rel=\"enclosure\" href=\"http://a.example/a.mp3\"/></entry>")
        << u"Feed\nUntitled | http://a.example/post | - | -"_qs;
    QTest::newRow("link without rel is alternate")
        << atom("<entry><link rel=\"related\" href=\"http://a.example/r\"/>"
                "<link href=\"http://a.example/post\"/></entry>")
        << u"Feed\nUntitled | http://a.example/post | - | -"_qs;
    // The relation is compared without regard to case or surrounding spaces, and its long form
    // counts as the short one. The last entry shows this for "self" as well: no link is taken from
    // it.
    QTest::newRow("rel in any case, and in its IANA form")
        << atom("<entry><link rel=\"Alternate\" href=\"http://a.example/1\"/></entry>"
                "<entry><link rel=\" ALTERNATE \" href=\"http://a.example/2\"/></entry>"
                "<entry><link rel=\"related\" href=\"http://a.example/r\"/><link "
                "rel=\"http://www.iana.org/assignments/relation/alternate\" "
                "href=\"http://a.example/3\"/></entry>"
                "<entry><link rel=\"http://www.iana.org/assignments/relation/self\" "
                "href=\"http://a.example/self\"/></entry>")
        << u"Feed\nUntitled | http://a.example/1 | - | -\nUntitled | http://a.example/2 | - | -\n"
           "Untitled | http://a.example/3 | - | -\nUntitled |  | - | -"_qs;
    // An alternate without a type is preferred to one that names a type other than HTML, even when
    // it comes later.
    QTest::newRow("HTML alternate preferred over another type")
        << atom("<entry><link rel=\"alternate\" type=\"application/pdf\" "
                "href=\"http://a.example/p\"/>"
                "<link rel=\"alternate\" href=\"http://a.example/post\"/></entry>")
        << u"Feed\nUntitled | http://a.example/post | - | -"_qs;
    // Only the part before the semicolon counts, so the character set doesn't keep the link from
    // being HTML.
    QTest::newRow("HTML type with parameters")
        << atom("<entry><link rel=\"alternate\" type=\"application/pdf\" "
                "href=\"http://a.example/p\"/>"
                "<link rel=\"alternate\" type=\"text/html; charset=utf-8\" "
                "href=\"http://a.example/h\"/>"
                "</entry>")
        << u"Feed\nUntitled | http://a.example/h | - | -"_qs;
    // Any alternate is better than none.
    QTest::newRow("only a non-HTML alternate")
        << atom("<entry><link rel=\"alternate\" type=\"application/pdf\" "
                "href=\"http://a.example/p\"/>"
                "</entry>")
        << u"Feed\nUntitled | http://a.example/p | - | -"_qs;
    // The id looks like a web address and is still not used, unlike the guid of an RSS item.
    QTest::newRow("no alternate gives the empty link, not the id")
        << atom("<entry><id>http://a.example/id</id>"
                "<link rel=\"self\" href=\"http://a.example/self\"/></entry>")
        << u"Feed\nUntitled |  | - | -"_qs;
    // The first link has the right relation but no address, and must not keep the second from
    // being chosen.
    QTest::newRow("href trimmed; link without href ignored")
        << atom("<entry><link rel=\"alternate\"/><link href=\"  http://a.example/post \"/></entry>")
        << u"Feed\nUntitled | http://a.example/post | - | -"_qs;
    // The isPermaLink attribute is missing, and the guid then counts as a link.
    QTest::newRow("guid is a permalink by default")
        << rss("<item><guid>http://a.example/g</guid></item>")
        << u"Feed\nUntitled | http://a.example/g | - | -"_qs;
    QTest::newRow("guid marked not a permalink")
        << rss("<item><guid isPermaLink=\"false\">http://a.example/g</guid></item>")
        << u"Feed\nUntitled |  | - | -"_qs;
    // It would count as a permalink by default, but it is not an address that can be opened on the
    // web.
    QTest::newRow("guid that is no web address")
        << rss("<item><guid>urn:uuid:1234</guid></item>") << u"Feed\nUntitled |  | - | -"_qs;
    // The guid comes first, so the link has to replace it.
    QTest::newRow("link wins over guid")
        << rss("<item><guid>http://a.example/g</guid><link>http://a.example/l</link></item>")
        << u"Feed\nUntitled | http://a.example/l | - | -"_qs;
}

void RSSParserTest::choosesEntryLink()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

void RSSParserTest::resolvesRelativeLinks_data()
{
    // These rows have a third column, the address of the document, so they set up their own
    // columns.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QString>("expected");
    // In the first entry /blog/ and 2024/ add up to /blog/2024/post.html. In the second, the base
    // on the link itself starts with a slash and replaces the path, giving /other/x. The feed has
    // no title, hence the dash.
    const QByteArray nestedBases = "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                                   "xml:base=\"http://a.example/blog/\">"
                                   "<entry xml:base=\"2024/\"><link href=\"post.html\"/></entry>"
                                   "<entry><link xml:base=\"/other/\" href=\"x\"/></entry></feed>";
    QTest::newRow("xml:base in scope, each resolved against the one above")
        << nestedBases << QUrl()
        << u"-\nUntitled | http://a.example/blog/2024/post.html | - | -\n"
           "Untitled | http://a.example/other/x | - | -"_qs;
    // The base is itself relative: against /site/index.xml it becomes /site/feeds/, and the link
    // p/1 is then added to that.
    QTest::newRow("relative xml:base against the document address")
        << QByteArray("<rss xml:base=\"feeds/\"><channel><item><link>p/1</link></item>"
                      "</channel></rss>")
        << QUrl(u"https://b.example/site/index.xml"_qs)
        << u"-\nUntitled | https://b.example/site/feeds/p/1 | - | -"_qs;
    QTest::newRow("document address alone")
        << rss("<item><link>/p/1</link></item>") << QUrl(u"https://b.example/feed.xml"_qs)
        << u"Feed\nUntitled | https://b.example/p/1 | - | -"_qs;
    // Nothing to resolve against is no reason to drop the link.
    QTest::newRow("no base at all keeps the link as written")
        << rss("<item><link>p/1</link></item>") << QUrl() << u"Feed\nUntitled | p/1 | - | -"_qs;
    // The capitals in the address and the escaped tilde come out unchanged, although a URL class
    // might well normalise both.
    QTest::newRow("absolute links are kept as written")
        << rss("<item><link>HTTP://A.example/%7Ep</link></item>") << QUrl(u"https://b.example/"_qs)
        << u"Feed\nUntitled | HTTP://A.example/%7Ep | - | -"_qs;
    // A link that starts with a scheme and its ':' is kept as written without being parsed;
    // the others are parsed (one with a ':' before any '/' and no scheme is no address).
    QTest::newRow("links each side of a scheme")
        << rss("<item><link>mailto:a@b.example</link></item>"
               "<item><link>a1+.-z:x y</link></item>"
               "<item><link>1a:b</link></item>"
               "<item><link>a_b:c</link></item>"
               "<item><link>a?b:c</link></item>"
               "<item><link>x</link></item>")
        << QUrl(u"https://b.example/d/"_qs)
        << u"Feed\nUntitled | mailto:a@b.example | - | -\nUntitled | a1+.-z:x y | - | -\n"
           "Untitled | 1a:b | - | -\nUntitled | a_b:c | - | -\n"
           "Untitled | https://b.example/d/a?b:c | - | -\nUntitled | https://b.example/d/x | - | -"_qs;
    // Resolving must not decode: "%26" turned into "&" would split the one query value in two.
    QTest::newRow("escapes of a relative link stay escaped")
        << rss("<item><link>b%20c/%C3%BC.html?q=x%26y#f%20g</link></item>")
        << QUrl(u"http://ex.com/a/"_qs)
        << u"Feed\nUntitled | http://ex.com/a/b%20c/%C3%BC.html?q=x%26y#f%20g | - | -"_qs;
}

void RSSParserTest::resolvesRelativeLinks()
{
    QFETCH(QByteArray, document);
    QFETCH(QUrl, base);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document, base), expected);
}

void RSSParserTest::tellsWhetherDocumentIsFeed_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("isFeed");
    QTest::addColumn<QString>("expected");
    // A feed without entries is still a feed; the root element decides.
    QTest::newRow("RSS") << rss("") << true << u"Feed"_qs;
    QTest::newRow("Atom") << atom("") << true << u"Feed"_qs;
    // The root element alone is enough, even with nothing inside it.
    QTest::newRow("RSS 1.0")
        << QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>")
        << true << u"-"_qs;
    // The page has elements named title and item, but under this root neither is read, so the
    // summary is only the dash.
    QTest::newRow("HTML page") << QByteArray("<html><head><title>Page</title></head>"
                                             "<body><item><title>x</title></item></body></html>")
                               << false << u"-"_qs;
    // The name of the root is right but it is in no namespace, so it doesn't count as Atom.
    QTest::newRow("feed root outside the Atom namespace")
        << QByteArray("<feed><title>x</title></feed>") << false << u"-"_qs;
    // An empty document gives an empty result without a title, and so does one that has no root
    // element, as in the next row.
    QTest::newRow("empty body") << QByteArray() << false << u"-"_qs;
    QTest::newRow("comment only") << QByteArray("<!-- nothing -->") << false << u"-"_qs;
}

void RSSParserTest::tellsWhetherDocumentIsFeed()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, isFeed);
    QFETCH(QString, expected);
    // Calls the reader directly, because the summary doesn't tell whether the document was a feed.
    const tramlo::parsing::ParsedFeed feed = tramlo::parsing::readFeedDocument(document, QUrl());
    QCOMPARE(feed.isFeed, isFeed);
    QCOMPARE(tramlo::test::summary(feed), expected);
}

// The two text rules are the date reader's and the cleanup's; these pin only the delegation.
void RSSParserTest::readsDatesAndCleansDescriptions()
{
    const RSSParser parser;
    // Qt compares two QDateTime values as moments in time, so this checks the moment and not the
    // form in which the result holds it.
    QCOMPARE(parser.parseDate(u"Mon, 02 Jan 2006 15:04:05 +0000"_qs),
             QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5), Qt::UTC));
    // An empty text gives no date at all, not an invalid QDateTime.
    QCOMPARE(parser.parseDate(QString()), std::nullopt);
    QCOMPARE(RSSParser::cleanDescription(u"<p>Hello&nbsp;<b>world</b></p>"_qs), u"Hello world"_qs);
    // Tags without text leave an empty string. QString's comparison makes no difference between
    // null and empty, so either would pass.
    QCOMPARE(RSSParser::cleanDescription(u"<p><br/></p>"_qs), QString());
}
