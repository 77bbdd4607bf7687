/*
 * Exercises the repair and the XML reading behind it at three levels: the repaired bytes, the
 * events the source hands to a handler, and the finished feed. The two handlers below record what
 * the source delivers, while the feed tests flatten a parsed feed into one text and compare that.
 * Most tests are tables, with a data slot giving input and expected output. The last ones build
 * large or hostile documents in code and check that reading stays within its limits, finishes, and
 * keeps local files out of the result.
 */
#include "DocumentRepairTest.h"

#include "ParsedSummary.h"

#include "parsing/DocumentRepair.h"
#include "parsing/XMLEventSource.h"

#include <QTemporaryDir>
#include <QTest>

using tramlo::parsing::ParsedFeed;
using tramlo::parsing::readFeedDocument;
using tramlo::parsing::repairDocument;
using tramlo::parsing::XMLEventSource;
using tramlo::test::parsedSummary;

namespace {

// Records the deepest nesting the source delivers.
struct DepthProbe : tramlo::parsing::XMLEventHandler
{
    int depth = 0;
    int deepest = 0;

    void startElement(const tramlo::parsing::XMLName&,
                      const tramlo::parsing::XMLAttributes&) override
    {
        // The depth is raised before it is compared, so the root element counts as 1.
        deepest = std::max(deepest, ++depth);
    }

    void endElement(const tramlo::parsing::XMLName&) override { --depth; }

    void characters(QByteArrayView) override {}
};

// Writes each event as one line: "start {uri}local attr=value", "text ...", "end {uri}local".
struct EventRecorder : tramlo::parsing::XMLEventHandler
{
    // Text is gathered in the second field and becomes an event only when a tag starts or ends.
    // Chunks, CDATA sections and text on both sides of a comment therefore end up in one line.
    QStringList events;
    QString text;

    // An element without a namespace is written with empty braces, as in "{}t".
    static QString name(const tramlo::parsing::XMLName& element)
    {
        return u'{' + QString::fromUtf8(element.namespaceURI) + u'}' +
               QString::fromUtf8(element.localName);
    }

    void flushText()
    {
        // White space alone between tags makes no event, but text that is recorded keeps its
        // leading and trailing blanks.
        if (!text.trimmed().isEmpty()) {
            events << QStringLiteral("text ") + text;
        }
        text.clear();
    }

    void startElement(const tramlo::parsing::XMLName& element,
                      const tramlo::parsing::XMLAttributes& attributes) override
    {
        flushText();
        QString line = QStringLiteral("start ") + name(element);
        // Only these three attributes are listed, in this order whatever the order in the
        // document, so an expected line does not depend on how the tag was written.
        for (const char* attribute : {"href", "xml:base", "title"}) {
            if (const std::optional<QString> value = attributes.value(attribute)) {
                line += u' ' + QString::fromLatin1(attribute) + u'=' + *value;
            }
        }
        events << line;
    }

    void endElement(const tramlo::parsing::XMLName& element) override
    {
        flushText();
        events << QStringLiteral("end ") + name(element);
    }

    void characters(QByteArrayView utf8) override { text += QString::fromUtf8(utf8); }
};

} // namespace

// Names by namespace URI whatever the prefix; attribute values decoded; text and CDATA as one
// text, chunks joined as delivered.
void DocumentRepairTest::deliversNamespacedEventsAndDecodedAttributes()
{
    EventRecorder recorder;
    XMLEventSource source(recorder);
    // In the href, &amp; and &#38; both give an ampersand and &#x33; gives the digit 3, hence
    // "/p?a=1&b=2&c=3". The element t has no prefix and no default namespace applies, so its name
    // comes with empty braces.
    QVERIFY(source.parse("<f:feed xmlns:f=\"http://www.w3.org/2005/Atom\" xml:base=\"http://a/\">"
                         "<f:link href=\"/p?a=1&amp;b=2&#38;c=&#x33;\" title=\"x&nbsp;y\"/>"
                         "<t>Tom &amp; <![CDATA[<Jerry>]]> &#169;</t></f:feed>"));
    const QStringList expected{
        u"start {http://www.w3.org/2005/Atom}feed xml:base=http://a/"_qs,
        u"start {http://www.w3.org/2005/Atom}link href=/p?a=1&b=2&c=3 title=x\u00a0y"_qs,
        u"end {http://www.w3.org/2005/Atom}link"_qs,
        u"start {}t"_qs,
        u"text Tom & <Jerry> ©"_qs,
        u"end {}t"_qs,
        u"end {http://www.w3.org/2005/Atom}feed"_qs,
    };
    QCOMPARE(recorder.events, expected);
}

// The repair reads CDATA sections and text with references itself and hands them over apart from
// the markup: the events are the ones libxml2 gives for the same text, line ends and damage
// included, and what merely looks like such text (in a comment, an attribute, outside the root)
// stays what it was.
void DocumentRepairTest::deliversTextTheRepairReadAsLibxml2Would_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("text"); // the element's text, or "-" for none
    QTest::addColumn<bool>("wellFormed");
    // A CR LF pair and a lone CR both become one LF, as XML asks, but a CR written as &#13; is a
    // reference and stays a CR.
    QTest::newRow("line ends in text with references")
        << QByteArray("<t>a &amp;\r\nb\rc&#13;d</t>") << u"a &\nb\nc\rd"_qs << true;
    QTest::newRow("line ends in CDATA")
        << QByteArray("<t><![CDATA[a\r\nb\rc]]></t>") << u"a\nb\nc"_qs << true;
    // The empty CDATA section adds nothing, and the numeric and the named dash give the same
    // character. The &amp; inside CDATA stays five literal characters.
    QTest::newRow("text, CDATA and references in turn")
        << QByteArray("<t>x &lt;<![CDATA[&amp;]]>&#x2014;<![CDATA[]]>&mdash;é</t>")
        << u"x <&amp;\u2014\u2014é"_qs << true;
    // These comments belong to the document and must add no text, although they look like marks a
    // repair could leave for text it took out.
    QTest::newRow("the document's own comments that look like a stand-in")
        << QByteArray("<t>x&amp;y<!--T0--><!--T1--></t><!--T0-->") << u"x&y"_qs << true;
    QTest::newRow("a stand-in-like comment in the DOCTYPE")
        << QByteArray("<!DOCTYPE t [<!--T0-->]><t>&amp;</t>") << u"&"_qs << true;
    QTest::newRow("CDATA-looking text in a comment, an instruction and an attribute")
        << QByteArray("<t title=\"&lt;![CDATA[a]]&gt;\"><!-- <![CDATA[b]]> --><?p <![CDATA[c]]> "
                      "?>&amp;d</t>")
        << u"&d"_qs << true;
    // The parse reports damage, yet text goes on: the blank and the first bracket before the
    // damage are missing, and "]> b" is kept.
    QTest::newRow("a CDATA end in text is damage")
        << QByteArray("<t>a &amp; ]]> b</t>") << u"a &]> b"_qs << false;
    QTest::newRow("text after the root is not the document's")
        << QByteArray("<t/>&amp;<![CDATA[x]]>") << u"-"_qs << false;
    QTest::newRow("CDATA before the root")
        << QByteArray("<![CDATA[x]]><t>y</t>") << u"-"_qs << false;
    // The declared entity has a reference of its own in its value, so &me; must come out as "Mé",
    // not as "M&#233;".
    QTest::newRow("entities the document declares")
        << QByteArray("<!DOCTYPE t [<!ENTITY me \"M&#233;\">]><t>&me; &amp; é</t>") << u"Mé & é"_qs
        << true;
    // Bytes 0x93 and 0x94 are curly quotes in windows-1252, so the CDATA section has to be decoded
    // with the declared encoding just like the text outside it.
    QTest::newRow("windows-1252")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>caf\xe9 &amp; "
                      "<![CDATA[\x93q\x94]]></t>")
        << u"café & \u201cq\u201d"_qs << true;
    // The bad byte becomes U+FFFD and the control character is dropped, after which the document
    // counts as well-formed. The literal is split because b is a hex digit and would otherwise be
    // read as part of the \x01 escape.
    QTest::newRow("invalid UTF-8 and a control character in CDATA")
        << QByteArray("<t><![CDATA[a\xff\x01"
                      "b]]>&amp;</t>")
        << u"a\uFFFDb&"_qs << true;
}

void DocumentRepairTest::deliversTextTheRepairReadAsLibxml2Would()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, text);
    QFETCH(bool, wellFormed);
    EventRecorder recorder;
    XMLEventSource source(recorder);
    QCOMPARE(source.parse(document), wellFormed);
    // Start and end lines are left out here. One text line at most is expected, so text delivered
    // in pieces must have been joined before it gets this far.
    const QStringList withText = recorder.events.filter(QStringLiteral("text "));
    QCOMPARE(withText.size(), text == u"-" ? 0 : 1);
    if (text != u"-") {
        QCOMPARE(withText[0], QStringLiteral("text ") + text);
    }
}

void DocumentRepairTest::decodesDeclaredEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    // U+2019 does not exist in ISO-8859-1 but is byte 0x92 in windows-1252, so the expected title
    // shows which of the two tables was used.
    QTest::newRow("ISO-8859-1 read as windows-1252")
        << u"encoding-iso-8859-1.xml"_qs << u"Café \u2019s"_qs;
    QTest::newRow("windows-1252") << u"encoding-windows-1252.xml"_qs
                                  << u"\u201cQuoted\u201d \u20ac5 \u2013 done"_qs;
    QTest::newRow("KOI8-R") << u"encoding-koi8-r.xml"_qs << u"Новости дня"_qs;
    QTest::newRow("Shift_JIS") << u"encoding-shift_jis.xml"_qs << u"今日のニュース"_qs;
    QTest::newRow("EUC-KR") << u"encoding-euc-kr.xml"_qs << u"오늘의 뉴스"_qs;
    // The last character lies above U+FFFF: it takes a surrogate pair in UTF-16 and four bytes in
    // UTF-8, so a decoder that handles single units only would spoil it.
    QTest::newRow("UTF-16LE with BOM") << u"encoding-utf-16le-bom.xml"_qs << u"Grüße ✓ 𝄞"_qs;
    QTest::newRow("UTF-16BE without BOM") << u"encoding-utf-16be-no-bom.xml"_qs << u"Grüße ✓ 𝄞"_qs;
    QTest::newRow("UTF-8 with BOM") << u"encoding-utf-8-bom.xml"_qs << u"Grüße ✓ 𝄞"_qs;
    QTest::newRow("UTF-8 undeclared") << u"encoding-undeclared-utf-8.xml"_qs << u"Grüße ✓ 𝄞"_qs;
}

void DocumentRepairTest::decodesDeclaredEncoding()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    const ParsedFeed feed = readFeedDocument(tramlo::test::fixture(file), QUrl());
    QCOMPARE(feed.feedTitle, std::optional<QString>(title));
    // A failed comparison leaves the function, so entries[0] is read only when there is exactly
    // one entry. The same title is expected in all three places, which shows the whole document
    // was decoded alike.
    QCOMPARE(feed.entries.size(), size_t(1));
    QCOMPARE(feed.entries[0].title, title);
    QCOMPARE(feed.entries[0].description, std::optional<QString>(title));
}

void DocumentRepairTest::repairsBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("repaired");
    // Neither "& " nor "&T<" forms a reference, so each ampersand is escaped where it stands and
    // nothing around it changes.
    QTest::newRow("bare ampersand")
        << QByteArray("<t>Q & A, AT&T</t>") << QByteArray("<t>Q &amp; A, AT&amp;T</t>");
    QTest::newRow("bare ampersand in an attribute")
        << QByteArray("<a href=\"/?a=1&b=2\"/>") << QByteArray("<a href=\"/?a=1&amp;b=2\"/>");
    // XML itself knows just the five names that stay. The others would be undefined in the parser,
    // so they are turned into numbers, which need no declaration.
    QTest::newRow("HTML's named references become character references, XML's stay")
        << QByteArray("<t>&amp;&lt;&gt;&quot;&apos; &nbsp;&mdash;&hellip;</t>")
        << QByteArray("<t>&amp;&lt;&gt;&quot;&apos; &#160;&#8212;&#8230;</t>");
    QTest::newRow("a document that needs nothing comes back as it is")
        << QByteArray("<t a=\"x&amp;y\">&lt;p&gt;Tom &amp; Jerry&lt;/p&gt;<![CDATA[&]]></t>")
        << QByteArray("<t a=\"x&amp;y\">&lt;p&gt;Tom &amp; Jerry&lt;/p&gt;<![CDATA[&]]></t>");
    // A name can stand for two characters: &fjlig; becomes &#102;&#106;, an f and a j. A character
    // above U+FFFF is still one number, 120171, and not two surrogates.
    QTest::newRow("HTML5 names, of one character or two")
        << QByteArray("<t>&check;&NotEqualTilde;&fjlig;&zopf;</t>")
        << QByteArray("<t>&#10003;&#8770;&#824;&#102;&#106;&#120171;</t>");
    // Escaping the ampersand makes the reader see "&bogus;" as typed. A name without its
    // semicolon, like &copy here, is not taken as a reference at this stage.
    QTest::newRow("unknown named reference is literal text")
        << QByteArray("<t>&bogus; &copy</t>") << QByteArray("<t>&amp;bogus; &amp;copy</t>");
    // XML allows only a lower-case x, so &#X61; is rewritten in decimal: 0x61 is 97.
    QTest::newRow("character references kept, upper-case X normalised")
        << QByteArray("<t>&#8217;&#x2019;&#X61;</t>") << QByteArray("<t>&#8217;&#x2019;&#97;</t>");
    // XML forbids U+0000, U+0008 and U+FFFE even when written as references, so the whole
    // reference goes and the letters around it close up.
    QTest::newRow("reference to a forbidden character dropped")
        << QByteArray("<t>a&#8;b&#0;c&#xFFFE;d</t>") << QByteArray("<t>abcd</t>");
    // Below 0x20 XML allows only tab, LF and CR, which is why the tab survives while 0x08, 0x01
    // and 0x1f go.
    QTest::newRow("forbidden control characters dropped") << QByteArray("<t>a\x08"
                                                                        "b\x01\x1f"
                                                                        "c\td</t>")
                                                          << QByteArray("<t>abc\td</t>");
    // A name cannot begin with a blank or an equals sign, so these two cannot open a tag.
    QTest::newRow("stray less-than")
        << QByteArray("<t>1 < 2 <= 3</t>") << QByteArray("<t>1 &lt; 2 &lt;= 3</t>");
    // An XML declaration is valid only as the very first bytes, so what stands before it is cut
    // away; in the next row that includes a comment and a BOM.
    QTest::newRow("white space before the declaration")
        << QByteArray("\n  <?xml version=\"1.0\"?><t/>")
        << QByteArray("<?xml version=\"1.0\"?><t/>");
    QTest::newRow("comment and BOM before the declaration")
        << QByteArray("<!-- x -->\n\xEF\xBB\xBF<?xml version=\"1.0\"?><t/>")
        << QByteArray("<?xml version=\"1.0\"?><t/>");
    QTest::newRow("CDATA, comments and instructions untouched")
        << QByteArray("<t><![CDATA[a & b < c &nbsp;]]><!-- & < --><?pi & < ?></t>")
        << QByteArray("<t><![CDATA[a & b < c &nbsp;]]><!-- & < --><?pi & < ?></t>");
    // The cut-short 0xC3 stands right before the end tag. It must be replaced alone, without
    // taking the "<" with it.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("<t>a\xff"
                                                          "b\xc3</t>")
                                            << QByteArray("<t>a\xEF\xBF\xBD"
                                                          "b\xEF\xBF\xBD</t>");
    // Only tags that are left open gain a slash. A br that is closed already, even around a blank,
    // is kept, and so is a link with content, since feeds use that name for an element of their
    // own. The ">" inside the quoted src does not end the tag.
    QTest::newRow("HTML empty elements in naked markup closed")
        << QByteArray(
               "<d>a<br>b<BR >c<img src=\"x>y\">d<hr/>e<br></br>f<br> </br><link>g</link></d>")
        << QByteArray(
               "<d>a<br/>b<BR />c<img src=\"x>y\"/>d<hr/>e<br></br>f<br> </br><link>g</link></d>");
    // The lone quotes in the comment and the instruction must not be taken for the start of a
    // quoted value, which would hide the end of the DOCTYPE and the ampersand after it.
    QTest::newRow("a quote in a comment of the DOCTYPE leaves the repair on")
        << QByteArray("<!DOCTYPE t [<!-- don't --><?pi \" ?>]><t>A & B</t>")
        << QByteArray("<!DOCTYPE t [<!-- don't --><?pi \" ?>]><t>A &amp; B</t>");
    // Unlike the row for an unknown name above, &bogus; is not escaped here: once a document
    // declares entities, its names are left for the parser to resolve.
    QTest::newRow("entities a document declares are left to it")
        << QByteArray("<!DOCTYPE t [<!ENTITY me \"Me\">]><t>&me; &bogus;</t>")
        << QByteArray("<!DOCTYPE t [<!ENTITY me \"Me\">]><t>&me; &bogus;</t>");
}

void DocumentRepairTest::repairsBeforeParsing()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, repaired);
    QCOMPARE(repairDocument(document), repaired);
}

// Each maximal subpart of an ill-formed UTF-8 sequence is one U+FFFD, in an XML document and in
// a JSON Feed alike: the longest start of a well-formed sequence goes as one, and a byte that
// starts none goes alone.
void DocumentRepairTest::replacesMaximalSubparts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The example of the Unicode Standard's table 3-8.
    QTest::newRow("table 3-8") << QByteArray("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64")
                               << u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"_qs;
    QTest::newRow("two-byte cut after 1") << QByteArray("x\xC3y") << u"x\uFFFDy"_qs;
    QTest::newRow("three-byte cut after 1") << QByteArray("x\xE2y") << u"x\uFFFDy"_qs;
    QTest::newRow("three-byte cut after 2") << QByteArray("x\xE2\x82y") << u"x\uFFFDy"_qs;
    QTest::newRow("four-byte cut after 1") << QByteArray("x\xF0y") << u"x\uFFFDy"_qs;
    QTest::newRow("four-byte cut after 2") << QByteArray("x\xF0\x9Fy") << u"x\uFFFDy"_qs;
    QTest::newRow("four-byte cut after 3") << QByteArray("x\xF0\x9F\x98y") << u"x\uFFFDy"_qs;
    // The next byte is the "<" of the end tag in the XML document and the closing quote in the
    // JSON one. Either has to survive, or the title would not end there.
    QTest::newRow("cut short before markup") << QByteArray("x\xE2\x82") << u"x\uFFFD"_qs;
    QTest::newRow("two cut-short sequences in a row")
        << QByteArray("x\xE2\x82\xF0\x9F\x98y") << u"x\uFFFD\uFFFDy"_qs;
    QTest::newRow("lone continuation bytes") << QByteArray("x\x80\xBFy") << u"x\uFFFD\uFFFDy"_qs;
    QTest::newRow("bytes that start nothing") << QByteArray("x\xFE\xFFy") << u"x\uFFFD\uFFFDy"_qs;
    // C0 starts no well-formed sequence, so it goes alone, and AF is then a lone continuation
    // byte: two marks.
    QTest::newRow("overlong two-byte") << QByteArray("x\xC0\xAFy") << u"x\uFFFD\uFFFDy"_qs;
    // After E0 only A0 to BF may follow, and 80 is outside that range, so not even the first two
    // bytes belong together: three marks.
    QTest::newRow("overlong three-byte")
        << QByteArray("x\xE0\x80\xAFy") << u"x\uFFFD\uFFFD\uFFFDy"_qs;
    QTest::newRow("overlong four-byte")
        << QByteArray("x\xF0\x80\x80\xAFy") << u"x\uFFFD\uFFFD\uFFFD\uFFFDy"_qs;
    // After ED only 80 to 9F may follow, which keeps surrogates out. A0 therefore does not
    // continue it, and each byte is replaced by itself.
    QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80y") << u"x\uFFFD\uFFFD\uFFFDy"_qs;
    // F4 may be followed by 80 to 8F at most, since 90 would go past U+10FFFF, so all four bytes
    // are replaced one by one.
    QTest::newRow("past U+10FFFF")
        << QByteArray("x\xF4\x90\x80\x80y") << u"x\uFFFD\uFFFD\uFFFD\uFFFDy"_qs;
    QTest::newRow("lead byte past F4")
        << QByteArray("x\xF5\x80\x80\x80y") << u"x\uFFFD\uFFFD\uFFFD\uFFFDy"_qs;
    QTest::newRow("well-formed at every length")
        << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD")
        << u"\u00E9\u20AC\U0001F600\U0010FFFD"_qs;
}

void DocumentRepairTest::replacesMaximalSubparts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const auto titleOf = [](const QByteArray& document) {
        const auto parsed = tramlo::parsing::readFeedDocument(document, QUrl());
        // With no entry the comparison fails showing this text, where front() on an empty list
        // would be undefined.
        return parsed.entries.empty() ? u"(no entry)"_qs : parsed.entries.front().title;
    };
    // The same bytes go through the XML path and then the JSON path, and both have to give the
    // same title.
    QCOMPARE(titleOf("<rss><channel><item><title>" + bytes + "</title></item></channel></rss>"),
             text);
    QCOMPARE(titleOf("{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": "
                     "[{\"id\": \"1\", \"title\": \"" +
                     bytes + "\"}]}"),
             text);
}

void DocumentRepairTest::recoversDamagedDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");
    // In the expected texts the first line is the feed title and each further line is an entry:
    // title, link, description and date. A dash marks an absent title, description or date, while
    // an absent link is just empty.
    QTest::newRow("bare ampersand in the feed title")
        << QByteArray("<rss><channel><title>Q & A</title><item><title>B &amp; C</title></item>"
                      "</channel></rss>")
        << u"Q & A\nB & C |  | - | -"_qs;
    QTest::newRow("stray less-than")
        << QByteArray("<rss><channel><item><title>1 < 2</title></item></channel></rss>")
        << u"-\n1 < 2 |  | - | -"_qs;
    QTest::newRow("control character")
        << QByteArray("<rss><channel><item><title>Back\x08space</title></item></channel></rss>")
        << u"-\nBackspace |  | - | -"_qs;
    QTest::newRow("HTML entities in XML text")
        << QByteArray("<rss><channel><item><title>A&nbsp;&mdash;&nbsp;B</title>"
                      "<description>x&hellip;</description></item></channel></rss>")
        << u"-\nA\u00a0\u2014\u00a0B |  | x\u2026 | -"_qs;
    // The description is decoded twice: XML turns &amp;rarrw; into &rarrw;, and reading the result
    // as HTML turns that into U+219D and removes the b tags. The newline at the end of the title
    // is trimmed.
    QTest::newRow("HTML5 names in titles and descriptions")
        << QByteArray("<rss><channel><item><title>&check; Done&NewLine;</title>"
                      "<description>&bigstar;&lt;b&gt;&amp;rarrw;&lt;/b&gt;</description>"
                      "</item></channel></rss>")
        << u"-\n\u2713 Done |  | \u2605\u219D | -"_qs;
    // HTML decodes these in text; in a feed's own text (a link above all: "?a=1&notify=2")
    // they stay as written, and only a description, which is HTML, decodes them.
    QTest::newRow("legacy names without semicolon: HTML descriptions only")
        << QByteArray("<rss><channel><item><title>&copy 2024</title>"
                      "<link>http://a.example/?a=1&notify=2&copy=3</link>"
                      "<description>&copy 2024 &amp co</description></item></channel></rss>")
        << u"-\n&copy 2024 | http://a.example/?a=1&notify=2&copy=3 | \u00A9 2024 & co | -"_qs;
    // One mark each for 80, FE, FF, C3, E2 82 and F0 9F 98 in the title, and two for C0 AF in the
    // description. The well-formed é between them is untouched.
    QTest::newRow("several stray bytes in UTF-8 text, one U+FFFD per maximal subpart")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><item>"
                      "<title>a\x80"
                      "b\xFE\xFF"
                      "c\xC3(d\xE2\x82"
                      "e \xC3\xA9t\xC3\xA9\xF0\x9F\x98</title><description>x\xC0\xAFy</description>"
                      "</item></channel></rss>")
        << u"-\na\uFFFDb\uFFFD\uFFFDc\uFFFD(d\uFFFDe \u00E9t\u00E9\uFFFD | "
           " | x\uFFFD\uFFFDy | -"_qs;
    // A repeated attribute is an error the repair does not remove, so the parser meets it. The
    // second entry shows that references are still resolved afterwards.
    QTest::newRow("references still read after true damage")
        << QByteArray("<rss><channel><item><title>One</title><bad a=\"1\" a=\"2\"/></item>"
                      "<item><title>Tom &amp; Jerry &mdash; &#169;</title></item>"
                      "</channel></rss>")
        << u"-\nOne |  | - | -\nTom & Jerry \u2014 © |  | - | -"_qs;
    // libxml2 drops entity references after an error unless the reader lets it read on; these
    // errors come with no event before the reference.
    QTest::newRow("references read right after damage in a comment or an instruction")
        << QByteArray("<rss><channel><item><title>x<!-- a -- b -->&amp; y</title></item>"
                      "<item><title>x<?xml bad?>&lt;z&gt;</title></item></channel></rss>")
        << u"-\nx& y |  | - | -\nx<z> |  | - | -"_qs;
    // If the br stayed open, pubDate and the next item would be nested inside the description.
    // Closed, it reads as a space, the date is found, and the entry without a title is shown as
    // "Untitled".
    QTest::newRow("unclosed br in a description swallows nothing after it")
        << QByteArray("<rss><channel><item><description>One<br>two</description>"
                      "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item>"
                      "<item><title>Next</title></item></channel></rss>")
        << u"-\nUntitled |  | One two | 2003-06-10T04:00:00Z\nNext |  | - | -"_qs;
    // The names inside the entity value are resolved too when &sig; is used, which gives "Ann &
    // Bo" with no-break spaces.
    QTest::newRow("HTML entity inside a declared entity")
        << QByteArray("<!DOCTYPE rss [<!ENTITY sig \"Ann&nbsp;&amp;&nbsp;Bo\">]>"
                      "<rss><channel><title>&sig;</title></channel></rss>")
        << u"Ann\u00a0&\u00a0Bo"_qs;
    // Only an item whose end tag was read becomes an entry, so "Thr" is dropped while the two
    // before it stay.
    QTest::newRow("truncated document keeps finished entries")
        << QByteArray("<rss><channel><title>T</title><item><title>One</title></item>"
                      "<item><title>Two</title></item><item><title>Thr")
        << u"T\nOne |  | - | -\nTwo |  | - | -"_qs;
    // The title was read before the cut and stays; the open item does not become an entry.
    QTest::newRow("cut off inside CDATA")
        << QByteArray("<!-- c --><?xml version=\"1.0\"?><rss><channel><title>T</title>"
                      "<item><title><![CDATA[Cut")
        << u"T"_qs;
    QTest::newRow("unclosed root tag")
        << QByteArray("<rss><channel><item><title>One</title></item></channel></rss")
        << u"-\nOne |  | - | -"_qs;
}

void DocumentRepairTest::recoversDamagedDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QCOMPARE(parsedSummary(document), expected);
}

// One CDATA section larger than libxml2's default limit on a text node, in a 30 MB feed.
void DocumentRepairTest::deliversEveryTextChunkOfLargeFeed()
{
    // That is 12,582,912 characters, above the 10,000,000 libxml2 allows in one text node unless
    // told to accept huge ones.
    const qsizetype hugeText = 12 * 1024 * 1024;
    QByteArray document = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Big</title>"
                          "<entry><title>Huge</title><summary><![CDATA[";
    document.append(QByteArray(hugeText, 'x'));
    document.append("]]></summary></entry>\n");
    const QByteArray entry = "<entry><title>Entry</title><link href=\"http://a.example/\"/>"
                             "<summary>" +
                             QByteArray(900, 'y') + "</summary></entry>\n";
    // The count starts at 1 for "Huge", grows with each copy and once more for "Last", so it
    // equals the number of entry elements in the document.
    int entries = 1;
    while (document.size() < 30 * 1024 * 1024) {
        document.append(entry);
        ++entries;
    }
    document.append("<entry><title>Last</title></entry></feed>");
    ++entries;

    // The first entries are kept; the rest, "Last" among them, are read to the end and counted.
    QVERIFY(entries > tramlo::parsing::maxEntriesPerDocument);
    const ParsedFeed feed = readFeedDocument(document, QUrl());
    QCOMPARE(feed.entries.size(), size_t(tramlo::parsing::maxEntriesPerDocument));
    QCOMPARE(feed.entriesLeftOut, entries - tramlo::parsing::maxEntriesPerDocument);
    QVERIFY(!feed.isDamaged);
    // "Huge" is the first entry, so its full length here proves that no chunk of the text was
    // lost.
    QCOMPARE(feed.entries.front().description->size(), hugeText);
}

// An external entity or DTD pointing at a local file: the file's content appears nowhere.
void DocumentRepairTest::loadsNoExternalEntity()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString secretPath = dir.filePath(u"secret.txt"_qs);
    QFile secret(secretPath);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET-CONTENT");
    secret.close();
    const QByteArray url = QUrl::fromLocalFile(secretPath).toEncoded();
    // The file is named in four ways: as an entity used in text, as a parameter entity in the
    // DOCTYPE, as the external DTD, and as an entity used in an Atom attribute and title.
    const QByteArray documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + url +
            "\">]><rss><channel><title>a&xxe;b</title><item><title>&xxe;</title>"
            "<description>x&xxe;y</description><link>&xxe;</link></item></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % p SYSTEM \"" + url +
            "\"> %p;]><rss><channel><title>T</title></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + url +
            "\"><rss><channel><title>T</title></channel></rss>",
        "<!DOCTYPE feed [<!ENTITY xxe SYSTEM \"" + url +
            "\">]><feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>"
            "<link href=\"&xxe;\"/><title type=\"html\">&xxe;</title></entry></feed>",
    };
    for (const QByteArray& document : documents) {
        const ParsedFeed feed = readFeedDocument(document, QUrl());
        const QString result = tramlo::test::summary(feed);
        // A distinctive start of the file's text is enough to look for, and on failure the whole
        // summary is printed.
        QVERIFY2(!result.contains(u"TOPSECRET"_qs), qPrintable(result));
    }
}

void DocumentRepairTest::boundsEntityExpansion()
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        document += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i) {
            // Level 1 repeats &lol; and each later level repeats the one before it, ten times
            // each, so &lol9; stands for 10^9 copies of "lol", about 3 GB of text.
            document += "&lol" + (level > 1 ? QByteArray::number(level - 1) : QByteArray()) + ";";
        }
        document += "\">\n";
    }
    document += "]>\n<rss><channel><title>T</title><item><title>&lol9;</title>"
                "<description>&lol9;</description></item></channel></rss>";
    const ParsedFeed feed = readFeedDocument(
        document, QUrl()); // finishing at all is the point: 10^9 expansions would not
    // The limit of 1,048,576 characters is far below the full expansion, so it holds only if
    // expansion was cut off.
    QVERIFY(tramlo::test::summary(feed).size() < 1024 * 1024);
}

void DocumentRepairTest::stopsAtExcessiveNesting()
{
    const int levels = 200000;
    // "Kept" is a finished item before the deep one, so it can show that entries read before the
    // stop are not lost.
    QByteArray document = "<rss><channel><title>T</title><item><title>Kept</title></item><item>";
    // Each level takes 7 bytes, 3 for the start tag and 4 for the end tag; the 64 leave room for
    // the closing tags.
    document.reserve(document.size() + levels * 7 + 64);
    for (int i = 0; i < levels; ++i) {
        document += "<x>";
    }
    for (int i = 0; i < levels; ++i) {
        document += "</x>";
    }
    document += "</item></channel></rss>";

    DepthProbe probe;
    XMLEventSource source(probe);
    // The document is well-formed, so the false result comes from the depth limit and not from
    // damage. The limit itself may still be reached, but no deeper element may be delivered.
    QVERIFY(!source.parse(document));
    QVERIFY(probe.deepest <= XMLEventSource::maxDepth);
    // The item that holds the nesting is never finished and gives no entry.
    QCOMPARE(parsedSummary(document), u"T\nKept |  | - | -"_qs);
}
