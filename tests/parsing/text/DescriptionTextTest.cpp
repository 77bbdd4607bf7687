/*
 * Pins down how HTML and plain text become one line of clean text, and how named character
 * references are looked up. A _data slot fills a table of inputs and expected results, and Qt Test
 * then runs its partner slot once per row, where QFETCH takes the columns by name. The partners
 * hold a single comparison, so a new case needs only a new row. Two slots work without a table:
 * one converts a very long document, the other asks the lookup directly.
 */
#include "DescriptionTextTest.h"

#include "parsing/DescriptionText.h"
#include "parsing/HTMLEntities.h"

#include <QTest>

using tramlo::parsing::collapseWhiteSpace;
using tramlo::parsing::findNamedReference;
using tramlo::parsing::htmlToPlainText;
using tramlo::parsing::isBlank;

void DescriptionTextTest::htmlBecomesPlainText_data()
{
    // QFETCH finds these columns by name and type, so a change here has to be made in the partner
    // slot too. Plain literals are turned into QString when streamed into a row.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    // The no-break space from the reference comes out as an ordinary space.
    QTest::newRow("paragraph, nbsp and bold") << "<p>Hello&nbsp;<b>world</b></p>"
                                              << "Hello world";
    // A break between blocks only counts between words: with no word on either side the result is
    // empty, not a space.
    QTest::newRow("tags only") << "<p></p><br/><img src=\"x.png\">"
                               << "";
    QTest::newRow("white space only") << " \n\t "
                                      << "";
    QTest::newRow("plain text") << "Just text."
                                << "Just text.";

    // Character references, each decoded exactly once.
    QTest::newRow("decimal") << "It&#8217;s" << u"It\u2019s"_qs;
    QTest::newRow("hex") << "It&#x2019;s" << u"It\u2019s"_qs;
    // 0x61 is 97, 'a', and 0x62 is 98, 'b'; the marker x may be in either case.
    QTest::newRow("hex capital X") << "&#X61;&#x62;"
                                   << "ab";
    // The number ends at the first character that is no digit. That character is kept, so the
    // space still stands between A and B.
    QTest::newRow("numeric without semicolon") << "&#65 B"
                                               << "A B";
    // 128512 is 0x1F600, above 0xFFFF, so it takes two UTF-16 units in the QString.
    QTest::newRow("astral") << "&#128512;" << u"\U0001F600"_qs;
    // Numbers 128 to 159 are control characters in Unicode but are read as windows-1252 bytes: 146
    // is 0x92, the right quote, 150 is 0x96, the en dash, and 128 is 0x80, the euro sign.
    QTest::newRow("windows-1252 numeric")
        << "It&#146;s &#150; &#128;" << u"It\u2019s \u2013 \u20AC"_qs;
    QTest::newRow("zero is replaced") << "a&#0;b" << u"a\uFFFDb"_qs;
    QTest::newRow("surrogate is replaced") << "a&#xD800;b" << u"a\uFFFDb"_qs;
    // 0x110000 is one past the last code point, and 99999999999 does not even fit in 32 bits, so
    // reading the digits has to survive overflow as well.
    QTest::newRow("beyond unicode is replaced")
        << "a&#x110000;b&#99999999999;" << u"a\uFFFDb\uFFFD"_qs;
    QTest::newRow("named") << "caf&eacute; &hellip; &rsquo;&mdash;&copy;"
                           << u"caf\u00E9 \u2026 \u2019\u2014\u00A9"_qs;
    QTest::newRow("basic named") << "&lt;p&gt; &amp; &quot;q&quot; &apos;a&apos;"
                                 << "<p> & \"q\" 'a'";
    // Decoding must not go over its own output again: &amp;lt; gives the text &lt; and stops
    // there.
    QTest::newRow("escaped twice is decoded once") << "&amp;lt;p&amp;gt; &amp;amp; &amp;nbsp;"
                                                   << "&lt;p&gt; &amp; &nbsp;";
    // A '<' that comes from a reference cannot open a tag. Decoding before the tags are taken out
    // would leave just "bold".
    QTest::newRow("decoded markup stays text") << "&lt;b&gt;bold&lt;/b&gt;"
                                               << "<b>bold</b>";
    // Case counts in names: nbsp is known, NBSP is not, and what is not known stays as written.
    QTest::newRow("unknown name kept") << "&bogus; &NBSP;"
                                       << "&bogus; &NBSP;";
    QTest::newRow("bare ampersand") << "AT&T & co &; &# &#x;"
                                    << "AT&T & co &; &# &#x;";
    // &NewLine; gives a line feed, which then collapses like any white space and leaves "a b".
    QTest::newRow("HTML5 names") << "&check; &bigstar; &rarrw; a&NewLine;b &zopf; &Zopf;"
                                 << u"\u2713 \u2605 \u219D a b \U0001D56B \u2124"_qs;
    // One name may stand for two code points: a sign with a combining stroke, or the two letters f
    // and j.
    QTest::newRow("names of two characters") << "&NotEqualTilde;|&fjlig;" << u"\u2242\u0338|fj"_qs;
    QTest::newRow("legacy names without semicolon")
        << "&copy 2024 &amp co &lt;x&gt &AMP" << u"\u00A9 2024 & co <x> &"_qs;
    // No name is "notit;", so the longest known beginning, "not", is taken and "it;" stays as
    // text. "notin;" is a whole name and wins over "not".
    QTest::newRow("legacy name as the longest match")
        << "&notit; &notin; &ampfoo &copy;right" << u"\u00ACit; \u2209 &foo \u00A9right"_qs;
    // Names of up to eight bytes, ';' included, are looked up by their bytes as one number;
    // longer ones in the table itself. Each side of that edge, and the longest name.
    QTest::newRow("names at the lookup's length edges")
        << "&Abreve;|&notinva;|&bigwedge;|&ApplyFunction;|&CounterClockwiseContourIntegral;|"
           "&CounterClockwiseContourIntegralX;"
        << u"\u0102|\u2209|\u22C0|\u2061|\u2233|&CounterClockwiseContourIntegralX;"_qs;
    // Digits can belong to a name or follow it: &frac12345678; is read as frac12, and 345678; is
    // left over.
    QTest::newRow("legacy names before more letters")
        << "&frac12x &middotx; &frac12345678; &AElig;&AEligs &frac12"
        << u"\u00BDx \u00B7x; \u00BD345678; \u00C6\u00C6s \u00BD"_qs;
    // Unlike copy or amp, these names are known only with their ';'. &Amp; stays despite its ';'
    // because only the spellings amp and AMP exist.
    QTest::newRow("names HTML reads only with semicolon stay")
        << "&hellip &check &rsquo. &Amp; &bigstar"
        << "&hellip &check &rsquo. &Amp; &bigstar";

    // Words never glue at block boundaries; inline tags vanish without a space.
    QTest::newRow("paragraphs") << "<p>one</p><p>two</p>"
                                << "one two";
    QTest::newRow("br") << "one<br>two<br/>three<BR />four"
                        << "one two three four";
    QTest::newRow("divs") << "<div>a</div><div>b</div>"
                          << "a b";
    QTest::newRow("list items") << "<ul><li>a</li><li>b</li></ul>"
                                << "a b";
    QTest::newRow("headings") << "<h1>Title</h1>Body<h6>End</h6>"
                              << "Title Body End";
    // The end of a cell parts words just as the end of a row does.
    QTest::newRow("table rows and cells")
        << "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"
        << "a b c";
    QTest::newRow("blockquote") << "said<blockquote>quote</blockquote>then"
                                << "said quote then";
    QTest::newRow("inline tags join")
        << "wo<b>rd</b> <span>a</span><span>b</span><a href=\"/\">c</a>"
        << "word abc";
    QTest::newRow("upper-case tags") << "<P>one</P><DIV>two</DIV>"
                                     << "one two";
    // Names are matched whole: the longest block names, one letter more, digits, other
    // characters.
    QTest::newRow("tag names matched whole")
        << u"a<FigCaption>b</figcaption>c<blockquotes>d<h6>e</h6>f<h7>g<h>h<ph>i<p:x>j<d\u00EDv>k"_qs
        << "a b cd e fghijk";
    QTest::newRow("image alt not text") << "<img alt=\"picture\" src=\"x\">caption"
                                        << "caption";

    // Content that is not text.
    QTest::newRow("script") << "a<script>var x = '<p>'; if (a < b) {}</script>b"
                            << "ab";
    QTest::newRow("style") << "<style>p { color: red; }</style>text"
                           << "text";
    QTest::newRow("script in capitals") << "<SCRIPT type=\"x\">x</SCRIPT >y"
                                        << "y";
    // The name in the end tag is compared whole, so </scripts> does not close the script.
    QTest::newRow("script with false end") << "<script>s = '</scripts>';</script>z"
                                           << "z";
    // With no end tag, everything up to the end of the input counts as script and is dropped.
    QTest::newRow("unclosed script") << "a<script>never closed"
                                     << "a";
    QTest::newRow("comment") << "a<!-- <p>hidden</p> -->b"
                             << "ab";
    // <!--> and <!---> are complete comments. Looking for --> only after the opening <!-- would
    // miss their end and swallow the letters that follow.
    QTest::newRow("empty comments") << "a<!---->b<!-->c<!--->d"
                                    << "abcd";
    QTest::newRow("unclosed comment") << "a<!-- never closed"
                                      << "a";
    QTest::newRow("doctype and pi") << "<!DOCTYPE html><?xml version=\"1.0\"?>x"
                                    << "x";

    // Attribute values may hold what would end a tag.
    QTest::newRow("quoted >") << "<a title=\"a>b\">link</a> after"
                              << "link after";
    QTest::newRow("single-quoted >") << "<a title='x>y' href=x>link</a>"
                                     << "link";
    QTest::newRow("unquoted value") << "<a href=/path?a=1&b=2>link</a>"
                                    << "link";

    // Malformed HTML keeps its text.
    QTest::newRow("less-than in text") << "a < b and 1<2 and x <3"
                                       << "a < b and 1<2 and x <3";
    QTest::newRow("trailing <") << "text <"
                                << "text <";
    // <i> is an inline tag and adds no space, hence "boldand".
    QTest::newRow("unclosed element") << "<b>unclosed bold<i>and italic"
                                      << "unclosed boldand italic";
    // The unfinished tag is dropped whole, and the space before it then goes as trailing white
    // space.
    QTest::newRow("tag cut off at the end") << "Hello <b class=\"x"
                                            << "Hello";
    QTest::newRow("empty end tag") << "a</>b"
                                   << "ab";
    // The first '<' has no letter after it and stays text; the second one opens the tag <b>.
    QTest::newRow("double <") << "a<<b>c"
                              << "a<c";
    // End tags of blocks part words even when nothing was opened, and two in a row still give one
    // space.
    QTest::newRow("stray end tags") << "a</p></div>b"
                                    << "a b";

    // White space.
    QTest::newRow("runs collapse") << "  a \n\t b  "
                                   << "a b";
    QTest::newRow("no-break spaces") << u"a\u00A0\u00A0b&nbsp;&nbsp;c"_qs << "a b c";
    QTest::newRow("nbsp at the ends") << "&nbsp;a&nbsp;"
                                      << "a";
    // 32, 10 and 0x9 are space, line feed and tab. They collapse into one space, so runs are
    // judged after decoding.
    QTest::newRow("space references") << "a&#32;&#10;&#x9;b"
                                      << "a b";
    QTest::newRow("blocks and spaces") << "<p> one </p>\n\n<p> two </p>"
                                       << "one two";
    // A run of white space goes on across tags: the space before <b> and the one after it count as
    // one.
    QTest::newRow("white space across tags") << "a <b> b </b> c<i> </i>d<p> </p> e"
                                             << "a b c d e";
    QTest::newRow("references at run ends") << "&amp;a&amp; x&lt;&gt;y&#65;"
                                            << "&a& x<>yA";
    QTest::newRow("nbsp next to spaces") << u"a&nbsp; \u00A0&#160;&#xA0; b"_qs << "a b";
    QTest::newRow("space reference before astral reference")
        << "a&#32;&#x1F600;" << u"a \U0001F600"_qs;
    QTest::newRow("Unicode white space") << u"a\u3000b\u2028c\u2003&#x3000;d"_qs << "a b c d";
    // The length of 8 is given because the text holds NULs, the last one at its very end. The NUL
    // between two spaces does not split their run, so one space remains.
    QTest::newRow("NUL dropped, not a space")
        << QStringView(u"a\0b \0 c\0", 8).toString() << "ab c";
    QTest::newRow("text glued to tags") << "x<b>y</b>z<br>w"
                                        << "xyz w";
    // A word is copied in blocks of a fixed size that overlap: each length from one character
    // to past sixteen, every character distinct so that a misplaced block shows.
    QString words;
    QString joined;
    // Length 3 adds "ABC<b>|</b>" to the input and "ABC|" to the expected text. The inline tags
    // end the run of text after each word without adding a space.
    for (int length = 1; length <= 18; ++length) {
        const QString word = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_qs.first(length);
        words += word + u"<b>|</b>"_qs;
        joined += word + u'|';
    }
    QTest::newRow("words of every length") << words << joined;
    QTest::newRow("other scripts kept")
        << u"caf\u00E9 \u65E5\u672C \U0001F600"_qs << u"caf\u00E9 \u65E5\u672C \U0001F600"_qs;
}

void DescriptionTextTest::htmlBecomesPlainText()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(htmlToPlainText(html), expected);
}

void DescriptionTextTest::collapsesWhiteSpaceOfPlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("runs and ends") << u"  a \u00A0 b\n\tc  "_qs << "a b c";
    // collapseWhiteSpace() neither removes tags nor decodes references, unlike htmlToPlainText().
    QTest::newRow("markup is text here") << "<b>&amp;</b>"
                                         << "<b>&amp;</b>";
    QTest::newRow("only white space") << u" \u00A0\n"_qs << "";
    // The 9 counts the NULs in the text. U+2028 gives the space between a and b, and the NUL after
    // it vanishes; the NUL after b vanishes too, leaving the plain space before c.
    QTest::newRow("Unicode white space and NUL")
        << QStringView(u"\u3000a\u2028\0b\0 c\u00A0", 9).toString() << "a b c";
}

void DescriptionTextTest::collapsesWhiteSpaceOfPlainText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(collapseWhiteSpace(text), expected);
}

void DescriptionTextTest::blankMeansOnlyWhiteSpace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces, breaks, nbsp") << u" \n\t\u00A0"_qs << true;
    // The text is judged as it stands: this row and the next are not blank, though
    // htmlToPlainText() would make both empty.
    QTest::newRow("tags only") << "<p></p>" << false;
    QTest::newRow("a reference") << "&nbsp;" << false;
}

void DescriptionTextTest::blankMeansOnlyWhiteSpace()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(isBlank(text), blank);
}

void DescriptionTextTest::longDescriptionKeepsAllText()
{
    QString html;
    for (int i = 0; i < 20000; ++i) {
        html += QStringLiteral("<p class=\"c\">w%1&amp;</p>").arg(i);
    }
    const QString text = htmlToPlainText(html);
    // Every paragraph holds exactly one reference, so the number of ampersands shows that none was
    // lost or decoded twice.
    QCOMPARE(text.count(u'&'), 20000);
    // The paragraph breaks give single spaces between the words, and the last word has none after
    // it.
    QVERIFY(text.startsWith(u"w0& w1& "));
    QVERIFY(text.endsWith(u"w19999&"));
}

// The lookup the repair pass and the reader share keeps the answers it found: a name is answered
// for itself, never for another that shares its letters (a NUL is no letter).
void DescriptionTextTest::namedReferenceIsFoundByItsExactName()
{
    using namespace std::string_view_literals;
    // A name is passed without its '&' but with its ';', and a first code point of zero means not
    // found. This known name is asked first, so that its kept answer could wrongly serve the NUL
    // variants below.
    QCOMPARE(findNamedReference("lt;"sv).first, U'<');
    // The sv suffix keeps the NUL as part of the name; a plain C string would end there. A lookup
    // that fills short names up with zero bytes could take this for "lt;".
    QCOMPARE(findNamedReference("\0lt;"sv).first, U'\0');
    QCOMPARE(findNamedReference("lt;\0"sv).first, U'\0');
    // amp is a name of its own without the ';', which the NUL variant after it must not match.
    QCOMPARE(findNamedReference("amp"sv).first, U'&');
    QCOMPARE(findNamedReference("\0amp"sv).first, U'\0');
    QCOMPARE(findNamedReference("Amp;"sv).first, U'\0');
    // At 14 bytes this name is too long for the lookup by number and takes the way through the
    // table.
    QCOMPARE(findNamedReference("ApplyFunction;"sv).first, U'\u2061');
    QCOMPARE(findNamedReference(""sv).first, U'\0');
}
