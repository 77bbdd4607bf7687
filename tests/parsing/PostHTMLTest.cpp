/*
 * Gives HTML fragments to the cleanup and compares its output as exact strings, so a change in
 * escaping, quoting or closing tags shows as a failure. A table covers single fragments; the other
 * tests build inputs large enough to reach the limits on images, stored bytes, length of a piece
 * and unbroken runs. They read three results of one call: the cleaned HTML, the images it refers
 * to by number, and the pieces of a long post, a list that is empty when the post isn't divided.
 * The cut of stored content is a separate function, measured in UTF-8 bytes.
 */
#include "PostHTMLTest.h"

#include "parsing/PostHTML.h"

#include <QTest>

using tramlo::parsing::cleanPostHTML;
using tramlo::parsing::maxImagesPerPost;
using tramlo::parsing::maxStoredContentBytes;
using tramlo::parsing::storedContentHTML;

namespace {

// The last segment matters: relative links replace "post.html", so "x" becomes /blog/x and
// "../about" becomes /about, while "#top" is added to the whole address.
const QUrl base(u"https://example.org/blog/post.html"_qs);

} // namespace

// Rows without any element, such as bare text or text between comments, come out inside a
// paragraph. Where the input has an element, text at the top level stays bare, as in "Hi there".
void PostHTMLTest::cleansFragment_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    // Ordinary posts keep their structure.
    QTest::newRow("paragraphs and emphasis")
        << u"<p>One <em>two</em> <strong>three</strong></p><p>Four <b>b</b><i>i</i><u>u</u></p>"_qs
        << u"<p>One <em>two</em> <strong>three</strong></p><p>Four <b>b</b><i>i</i><u>u</u></p>"_qs;
    QTest::newRow("headings and lists")
        << u"<h2>Title</h2><ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"_qs
        << u"<h2>Title</h2><ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"_qs;
    QTest::newRow("code, pre and quote")
        << u"<pre><code>if (a &lt; b)\n  run();</code></pre><blockquote>Said</blockquote>"_qs
        << u"<pre><code>if (a &lt; b)\n  run();</code></pre><blockquote>Said</blockquote>"_qs;
    QTest::newRow("table with spans")
        << u"<table><tr><th colspan=\"2\">H</th></tr><tr><td rowspan=3>1</td><td>2</td></tr></table>"_qs
        << u"<table><tr><th colspan=\"2\">H</th></tr><tr><td rowspan=\"3\">1</td><td>2</td></tr></table>"_qs;
    // Only the attribute goes; the cell and its text stay.
    QTest::newRow("absurd span dropped") << u"<table><tr><td colspan=99999>x</td></tr></table>"_qs
                                         << u"<table><tr><td>x</td></tr></table>"_qs;
    QTest::newRow("figure, caption, breaks")
        << u"<figure><figcaption>Cap</figcaption></figure>a<br>b<hr>"_qs
        << u"<figure><figcaption>Cap</figcaption></figure>a<br>b<hr>"_qs;
    QTest::newRow("direction and language kept")
        << u"<p dir=\"RTL\" lang=\"ar\" title=\"t\">مرحبا</p>"_qs
        << u"<p dir=\"rtl\" lang=\"ar\" title=\"t\">مرحبا</p>"_qs;
    // "&amp;lt;" decodes once to the text "&lt;", whose ampersand is escaped again on output.
    // Decoding twice would turn it into a bare "<".
    QTest::newRow("entities decoded once, text escaped again")
        << u"<p>Tom &amp; Jerry &lt;3 &hellip; &amp;lt;</p>"_qs
        << u"<p>Tom &amp; Jerry &lt;3 … &amp;lt;</p>"_qs;
    QTest::newRow("unknown elements give their content")
        << u"<section><article><font color=red>Hi</font> <center>there</center></article></section>"_qs
        << u"Hi there"_qs;
    QTest::newRow("relative link resolved")
        << u"<a href=\"../about\">About</a> <a href=\"#top\">Top</a>"_qs
        << u"<a href=\"https://example.org/about\">About</a> "
           u"<a href=\"https://example.org/blog/post.html#top\">Top</a>"_qs;
    QTest::newRow("mail link kept") << u"<a href=\"mailto:a@example.org\">Mail</a>"_qs
                                    << u"<a href=\"mailto:a@example.org\">Mail</a>"_qs;

    // Hostile markup loses everything active.
    QTest::newRow("script and style gone with their content")
        << u"<p>a<script>alert(1)</script>b<style>p{}</style>c</p>"_qs << u"<p>abc</p>"_qs;
    QTest::newRow("iframe gone") << u"<iframe src=\"https://evil.example/\">x</iframe>ok"_qs
                                 << u"ok"_qs;
    QTest::newRow("object gone") << u"<object data=\"a.swf\">y</object>ok"_qs << u"ok"_qs;
    // An embed element has no content, so the text after it belongs to the paragraph and stays.
    // The video goes too, but its fallback text is kept, unlike the text inside an object.
    QTest::newRow("embed gone, the text after it kept")
        << u"<p><embed src=\"a.swf\">ok</p><video src=\"v.mp4\"><source src=\"v.webm\">Fallback</video>"_qs
        << u"<p>ok</p>Fallback"_qs;
    QTest::newRow("form gone") << u"<form action=\"/steal\"><input name=p>z</form><p>ok</p>"_qs
                               << u"<p>ok</p>"_qs;
    // The image keeps none of its own attributes here, not even the width, and its address is
    // replaced by a number.
    QTest::newRow("event and style attributes gone")
        << u"<p onclick=\"steal()\" style=\"color:red\" class=\"x\" id=\"y\">t</p>"
           u"<img src=\"a.png\" onerror=\"steal()\" width=\"9999\">"_qs
        << u"<p>t</p><img src=\"tramlo-image:0\">"_qs;
    // The second link has a leading space and mixed case, so the scheme must be recognised after
    // trimming and in any case. The link text is kept without an address.
    QTest::newRow("javascript link loses its address")
        << u"<a href=\"javascript:alert(1)\">x</a><a href=\" JaVaScRiPt:alert(1)\">y</a>"_qs
        << u"<a>x</a><a>y</a>"_qs;
    QTest::newRow("data and file links lose their address")
        << u"<a href=\"data:text/html,<script>alert(1)</script>\">d</a>"
           u"<a href=\"file:///etc/passwd\">f</a><a href=\"vbscript:x\">v</a>"_qs
        << u"<a>d</a><a>f</a><a>v</a>"_qs;
    // Both images are refused and leave their alt texts, "pw" and "js", which join up as there is
    // nothing between them.
    QTest::newRow("image from file or script is its alt text")
        << u"<img src=\"file:///etc/passwd\" alt=\"pw\"><img src=\"javascript:x\" alt=\"js\">"_qs
        << u"pwjs"_qs;
    QTest::newRow("svg data image refused")
        << u"<img src=\"data:image/svg+xml;base64,PHN2Zy8+\" alt=\"svg\">"_qs << u"svg"_qs;
    QTest::newRow("svg and math elements gone")
        << u"<svg><script>x</script><text>t</text></svg><math><mi>x</mi></math>ok"_qs << u"ok"_qs;
    // The value is quoted with apostrophes in the input and with double quotes in the output, so
    // its own double quote must be escaped or it would end the attribute.
    QTest::newRow("attribute value breaking out is text")
        << u"<p title='\"><script>alert(1)</script>'>t</p>"_qs
        << u"<p title=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">t</p>"_qs;
    // By HTML's rules a conditional comment is one comment up to its "-->", so the script inside
    // goes with it.
    QTest::newRow("comments and conditional comments gone")
        << u"a<!-- <script>x</script> -->b<!--[if IE]><script>y</script><![endif]-->c"_qs
        << u"<p>abc</p>"_qs;
    QTest::newRow("unclosed markup closed")
        << u"<p><b>bold <i>both"_qs << u"<p><b>bold <i>both</i></b></p>"_qs;
    QTest::newRow("stray closing tags") << u"</div></p>text</b>"_qs << u"<p>text</p>"_qs;
    // A "<" followed by a space opens no tag.
    QTest::newRow("bare angle and ampersand are text")
        << u"1 < 2 && 3 > 2"_qs << u"<p>1 &lt; 2 &amp;&amp; 3 &gt; 2</p>"_qs;
    // HTML has no backslash escapes: the language value ends at the quote after the backslash, and
    // what follows is an onclick attribute. Neither is kept.
    QTest::newRow("bad language and direction dropped")
        << u"<p dir=\"sideways\" lang=\"en\\\" onclick=x\">t</p>"_qs << u"<p>t</p>"_qs;
    // The base element is not only removed but also ignored: the link resolves against the address
    // given by the test.
    QTest::newRow("meta refresh and base gone")
        << u"<meta http-equiv=refresh content=\"0;url=https://evil.example\"><base "
           u"href=\"https://evil.example/\">"
           u"<a href=\"x\">x</a>"_qs
        << u"<a href=\"https://example.org/blog/x\">x</a>"_qs;
    QTest::newRow("only markup") << u"<div><span></span></div>"_qs
                                 << u"<div><span></span></div>"_qs;
    // No input gives no output, not an empty paragraph.
    QTest::newRow("empty") << QString() << QString();
}

void PostHTMLTest::cleansFragment()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(cleanPostHTML(in, base).html, out);
}

void PostHTMLTest::namesImagesForTheAppToLoad()
{
    // 1×1 transparent PNG.
    const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAA"
                                                  "C0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    // Three kinds of address in one fragment: relative, inline data and absolute. They are
    // numbered in order of appearance, and the number is the index in the list of images.
    const auto clean =
        cleanPostHTML(u"<img src=\"/a.png\" alt=\"A\"><img src=\"data:image/png;base64,"_qs +
                          QString::fromLatin1(png.toBase64()) +
                          u"\" alt=\"B\"><img src=\"https://cdn.example/c.jpg\">"_qs,
                      base);
    QCOMPARE(clean.html,
             u"<img src=\"tramlo-image:0\" alt=\"A\"><img src=\"tramlo-image:1\" alt=\"B\">"
             u"<img src=\"tramlo-image:2\">"_qs);
    // On a mismatch QCOMPARE leaves the test, which keeps the indexing below within the list.
    QCOMPARE(clean.images.size(), 3u);
    QCOMPARE(clean.images[0].url, QUrl(u"https://example.org/a.png"_qs));
    QCOMPARE(clean.images[0].alt, u"A"_qs);
    // An inline image has its decoded bytes in place of an address.
    QVERIFY(clean.images[1].url.isEmpty());
    QCOMPARE(clean.images[1].bytes, png);
    QCOMPARE(clean.images[2].url, QUrl(u"https://cdn.example/c.jpg"_qs));

    // A data: image over the bound is its alt text.
    const QByteArray huge((tramlo::parsing::maxInlineImageBytes + 16), 'x');
    // Encoded from 16 bytes more than the bound. The refused image takes no number and adds
    // nothing to the list.
    const auto tooLarge =
        cleanPostHTML(u"<img src=\"data:image/png;base64,"_qs +
                          QString::fromLatin1(huge.toBase64()) + u"\" alt=\"big\">"_qs,
                      base);
    QCOMPARE(tooLarge.html, u"big"_qs);
    QVERIFY(tooLarge.images.empty());
}

void PostHTMLTest::keepsFiftyImages()
{
    QString html;
    for (int i = 0; i < maxImagesPerPost + 5; ++i) {
        // arg() replaces both places marked %1, so the file name and the alt text carry the same
        // number.
        html += u"<img src=\"/%1.png\" alt=\"alt%1\">"_qs.arg(i);
    }
    const auto clean = cleanPostHTML(html, base);
    QCOMPARE(int(clean.images.size()), maxImagesPerPost);
    // Numbers 0 to 49 are images and the five after them only alt texts. The 49 and 50 are written
    // out, so another limit needs another expected string.
    QVERIFY(clean.html.endsWith(
        u"<img src=\"tramlo-image:49\" alt=\"alt49\">alt50alt51alt52alt53alt54"_qs));
}

void PostHTMLTest::cutsStoredContentBeforeATag()
{
    QCOMPARE(storedContentHTML(u"<p>short</p>"_qs), u"<p>short</p>"_qs);
    // A tag straddling the limit goes whole; the text before it stays.
    const QString filler(maxStoredContentBytes - 10, u'a');
    // The filler ends 10 bytes before the limit and the opening tag takes 31, so the limit falls
    // inside the tag. The result is the filler alone, 10 bytes short of the limit.
    const QString cut = storedContentHTML(filler + u"<a href=\"https://example.org/\">x</a>"_qs);
    QCOMPARE(cut, filler);
    // No character is split: "é" is two bytes, and the limit falls between them.
    const QString accents = QString(maxStoredContentBytes / 2 + 1, u'é');
    const QString accentsCut = storedContentHTML(accents);
    // The input is one character too long. Reaching the limit exactly relies on the limit being
    // even, as each character takes two bytes.
    QCOMPARE(accentsCut.toUtf8().size(), maxStoredContentBytes);
    QVERIFY(accentsCut.toUtf8().size() <= maxStoredContentBytes);
    QCOMPARE(accentsCut, QString(maxStoredContentBytes / 2, u'é'));
}

void PostHTMLTest::longPostComesInPiecesThatStandAlone()
{
    QString paragraphs;
    for (int i = 0; i < 2000; ++i) {
        paragraphs += u"<p>Paragraph %1 with some words in it.</p>"_qs.arg(i);
    }
    // Wrapped in a div, as many posts are: pieces close it and open it again.
    const auto wrapped = cleanPostHTML(u"<div dir=\"rtl\">"_qs + paragraphs + u"</div>"_qs, base);
    // Makes sure that the post is really divided; with no pieces the loop below would check
    // nothing.
    QVERIFY(wrapped.pieces.size() > 3);
    QString joined;
    for (const QString& piece : wrapped.pieces) {
        QVERIFY2(piece.startsWith(u"<div dir=\"rtl\"><p>"_qs) && piece.endsWith(u"</p></div>"_qs),
                 qPrintable(piece.left(40) + u" … "_qs + piece.right(40)));
        joined += piece;
    }
    // The HTML is the pieces in sequence, so it too has the div closed and opened again at each
    // division.
    QCOMPARE(joined, wrapped.html);
    // No paragraph is lost or doubled where the post is divided.
    QCOMPARE(wrapped.html.count(u"<p>"_qs), 2000);

    // A long table becomes several tables; a list is never cut (its numbering would restart).
    QString rows;
    for (int i = 0; i < 3000; ++i) {
        rows += u"<tr><td>%1</td><td>cell</td></tr>"_qs.arg(i);
    }
    const auto table = cleanPostHTML(u"<table>"_qs + rows + u"</table>"_qs, base);
    QVERIFY(table.pieces.size() > 3);
    for (const QString& piece : table.pieces) {
        // Each piece starts and ends at a whole row, so a division never falls between two cells.
        QVERIFY(piece.startsWith(u"<table><tr>"_qs) && piece.endsWith(u"</tr></table>"_qs));
    }
    QCOMPARE(table.html.count(u"<tr>"_qs), 3000);
    QString items;
    for (int i = 0; i < 3000; ++i) {
        items += u"<li>Item %1</li>"_qs.arg(i);
    }
    // An empty list means undivided, here in spite of the 3000 items.
    QVERIFY(cleanPostHTML(u"<ol>"_qs + items + u"</ol>"_qs, base).pieces.empty());
    // A short post is one piece.
    QVERIFY(cleanPostHTML(u"<p>short</p>"_qs, base).pieces.empty());
}

void PostHTMLTest::longRunGetsBreakPoints()
{
    const QString run(1000, u'x');
    const QString html = cleanPostHTML(u"<p>"_qs + run + u" end</p>"_qs, base).html;
    // U+200B is the zero-width space, which lets a line break without showing. Only the number of
    // them is fixed, not their places.
    QCOMPARE(html.count(QChar(0x200B)), 4);
    // Removed from a copy, as remove() changes the string it is called on. What is left must be
    // the input, so the break points are the only change.
    QCOMPARE(QString(html).remove(QChar(0x200B)), u"<p>"_qs + run + u" end</p>"_qs);
    // Ordinary words and preformatted text are left as they are.
    const QString words = u"<p>"_qs + u"word "_qs.repeated(500) + u"</p>"_qs;
    QVERIFY(!cleanPostHTML(words, base).html.contains(QChar(0x200B)));
    QVERIFY(!cleanPostHTML(u"<pre>"_qs + run + u"</pre>"_qs, base).html.contains(QChar(0x200B)));
    // A megabyte without white space is shown up to an ellipsis.
    const QString huge = cleanPostHTML(u"<p>"_qs + QString(1'000'000, u'y') + u" tail</p>"_qs, base)
                             .html.remove(QChar(0x200B));
    // The run is cut after 10000 characters, but the text after it is still shown.
    QCOMPARE(huge, u"<p>"_qs + QString(10'000, u'y') + QChar(0x2026) + u" tail</p>"_qs);
}
