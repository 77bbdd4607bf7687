/*
 * Builds every document in memory from an item count and a starting number alone, so the same
 * arguments give the same bytes on every run and no call affects another. Each feed function
 * writes a head, then one entry per number from `first`, then the closing text; the number decides
 * the entry's id, links, date and description, and the description is escaped as the format needs.
 * Numbers must be zero or more, because the date helpers use their remainders as table indexes.
 */
#pragma once

// Feeds generated for the parse benchmarks: the same entries written as RSS 2.0, Atom and JSON
// Feed, with the descriptions, references and dates real feeds carry.

#include <QByteArray>
#include <QString>

namespace tramlo::bench {

// About 1 KB of HTML as feeds carry it: paragraphs, inline tags, links, named and numeric
// references.
inline QByteArray descriptionHTML(int i)
{
    QByteArray html = "<p>Entry " + QByteArray::number(i) +
                      " &mdash; the council&#8217;s <b>budget</b> &amp; what it means for "
                      "<a href=\"https://news.example/a?id=" +
                      QByteArray::number(i) + "&amp;ref=feed\">your street</a>.</p>";
    // Whole paragraphs are added, so no tag or reference is cut in half; the result passes 1000
    // bytes by less than one paragraph.
    while (html.size() < 1000) {
        html += "<p>Residents said &ldquo;we were not asked&rdquo;, and the plan&hellip; "
                "<em>changed</em> twice&nbsp;since <strong>March</strong>.<br/>More "
                "&#x2014; details below.</p>";
    }
    return html;
}

inline QByteArray escapedXML(const QByteArray& html)
{
    QByteArray out = html;
    // The ampersand has to go first: done last, it would turn a fresh &lt; into &amp;lt;. An &amp;
    // already in the HTML becomes &amp;amp;, so one XML decoding gives back the HTML. Quotes stay
    // as they are, so the result suits element text, not attribute values.
    return out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

inline QByteArray escapedJSON(const QByteArray& text)
{
    QByteArray out = text;
    // Backslashes first, or the ones put before quotes would be doubled and the quotes would end
    // the string early. Control characters are not escaped, so the text must hold none, not even a
    // line break.
    return out.replace('\\', "\\\\").replace('"', "\\\"");
}

inline QByteArray rfc822Date(int i)
{
    static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const zones[] = {"+0000", "GMT", "-0500", "+0100"};
    // Days run from 10 to 27, so they exist in every month. For 30 this gives "Wed, 22 Jul 2023
    // 06:30:05 -0500".
    return QByteArray(weekdays[i % 7]) + ", " +
           QByteArray::number(10 + i % 18).rightJustified(2, '0') + ' ' + months[i % 12] +
           " 2023 " + QByteArray::number(i % 24).rightJustified(2, '0') + ":" +
           QByteArray::number(i % 60).rightJustified(2, '0') + ":05 " + zones[i % 4];
}

inline QByteArray rfc3339Date(int i)
{
    static const char* const forms[] = {"Z", ".123Z", "+02:00", "-07:00"};
    // Days stop at 28 to suit February. For 30 this gives "2023-07-03T06:30:00+02:00", not the
    // instant rfc822Date() gives for the same number.
    return "2023-" + QByteArray::number(1 + i % 12).rightJustified(2, '0') + '-' +
           QByteArray::number(1 + i % 28).rightJustified(2, '0') + 'T' +
           QByteArray::number(i % 24).rightJustified(2, '0') + ":30:00" + forms[i % 4];
}

// `items` entries numbered from `first`, so that many small feeds differ from one another.
inline QByteArray rssFeed(int items, int first = 0)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
                     "<title>City News</title><link>https://news.example/</link>\n";
    for (int i = first; i < first + items; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<item><title>Council budget, part " + n +
               " &amp; more</title><link>https://news.example/posts/" + n +
               "</link><guid isPermaLink=\"false\">news-" + n +
               "</guid><dc:creator>Desk</dc:creator><pubDate>" + rfc822Date(i) + "</pubDate>";
        // WordPress puts HTML in CDATA; others escape it.
        if (i % 2 == 0) {
            // The HTML can stand unescaped here because it never contains "]]>", which would end
            // the section.
            xml += "<description><![CDATA[" + descriptionHTML(i) + "]]></description>";
        } else {
            xml += "<description>" + escapedXML(descriptionHTML(i)) + "</description>";
        }
        xml += "</item>\n";
    }
    return xml + "</channel></rss>\n";
}

inline QByteArray atomFeed(int items, int first = 0)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed "
                     "xmlns=\"http://www.w3.org/2005/Atom\"><title>City News</title>"
                     "<id>urn:news</id><updated>2023-12-01T00:00:00Z</updated>\n";
    for (int i = first; i < first + items; ++i) {
        const QByteArray n = QByteArray::number(i);
        // A title of type html is decoded twice, first as XML and then as HTML, hence &amp;amp;
        // for one ampersand. The self link comes before the alternate one, so a reader taking the
        // first link would get the API address instead of the post's.
        xml += "<entry><title type=\"html\">Council budget, part " + n +
               " &amp;amp; more</title><id>urn:news:" + n +
               "</id><link rel=\"self\" href=\"https://news.example/api/" + n +
               "\"/><link rel=\"alternate\" type=\"text/html\" href=\"https://news.example/posts/" +
               n + "\"/><published>" + rfc3339Date(i) + "</published><updated>" +
               rfc3339Date(i + 1) + "</updated><summary type=\"html\">" +
               escapedXML(descriptionHTML(i)) + "</summary></entry>\n";
    }
    return xml + "</feed>\n";
}

// The entries of rssFeed() as JSON Feed 1.1: the same titles, links, ids and HTML; the dates
// in RFC 3339, which is all JSON Feed allows.
inline QByteArray jsonFeed(int items, int first = 0)
{
    QByteArray json = "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"City "
                      "News\", \"home_page_url\": \"https://news.example/\", \"items\": [\n";
    for (int i = first; i < first + items; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Compared with `first`, not zero, so a feed starting at 5 gets no leading comma; JSON
        // allows no trailing one either.
        json += (i == first ? "" : ",\n");
        json += "{\"id\": \"news-" + n + "\", \"url\": \"https://news.example/posts/" + n +
                "\", \"title\": \"Council budget, part " + n +
                " & more\", \"authors\": [{\"name\": \"Desk\"}], \"date_published\": \"" +
                rfc3339Date(i) + "\", \"content_html\": \"" + escapedJSON(descriptionHTML(i)) +
                "\"}";
    }
    return json + "\n]}\n";
}

} // namespace tramlo::bench
