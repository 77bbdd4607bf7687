/*
 * Pulls through the start of a feed's XML for the address the feed gives itself. An Atom self link
 * is returned the moment it is met, while the first non-empty home page is only remembered and
 * returned once the loop stops.
 */
#include "FeedSelfLink.h"

#include <QXmlStreamReader>

namespace tramlo::parsing {

namespace {

constexpr QStringView atomNamespace = u"http://www.w3.org/2005/Atom";
// The links sit in the channel's head, before the entries; a huge file is not read to its end.
constexpr int maxElementsRead = 2000;

} // namespace

QString feedSelfAddress(const QByteArray& document)
{
    QXmlStreamReader reader(document);
    QString homePage;
    int depth = 0;
    int elements = 0;
    bool inRSSChannel = false;
    // atEnd() is also true after a parse error, so a broken document still yields the home page
    // found before the break.
    while (!reader.atEnd() && elements < maxElementsRead) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        ++depth;
        ++elements;
        const QStringView name = reader.name();
        if (name == u"item" || name == u"entry") {
            break; // past the feed's own links
        }
        // Depth 2 is a direct child of the root, which puts the channel's own link at depth 3; the
        // link inside its image sits at depth 4 and is passed over.
        if (name == u"channel" && depth == 2) {
            inRSSChannel = true;
            continue;
        }
        if (name != u"link") {
            continue;
        }
        if (reader.namespaceUri() == atomNamespace) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString rel = attributes.value(QStringLiteral("rel")).toString();
            const QString href = attributes.value(QStringLiteral("href")).toString().trimmed();
            if (rel == u"self" && !href.isEmpty()) {
                return href;
            }
            if ((rel.isEmpty() || rel == u"alternate") && homePage.isEmpty()) {
                homePage = href;
            }
        } else if (inRSSChannel && depth == 3 && homePage.isEmpty()) {
            homePage = reader.readElementText().trimmed();
            // readElementText() has consumed the link's end tag, so the loop won't see it and the
            // depth is lowered here.
            --depth;
        }
    }
    return homePage;
}

} // namespace tramlo::parsing
