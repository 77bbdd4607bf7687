#include "FeedDiscovery.h"

#include "FeedVocabulary.h"
#include "MarkupLimits.h"
#include "PageLinks.h"

#include <QSet>
#include <QString>

#include <algorithm>

namespace tramlo::parsing {

namespace {

bool isFeedLink(const PageLink& link)
{
    // rel is a list of relations separated by any white space.
    const QString rels = link.rel.simplified();
    const QList<QStringView> words = QStringView(rels).split(u' ', Qt::SkipEmptyParts);
    if (std::none_of(words.begin(), words.end(), [](QStringView word) {
            return relationName(word) == u"alternate";
        })) {
        return false;
    }
    // A type may carry parameters ("application/rss+xml; charset=utf-8").
    const QString type = mediaType(link.type);
    return type == u"application/rss+xml" || type == u"application/atom+xml" ||
           type == u"application/feed+json" || type == u"application/json";
}

} // namespace

std::vector<QUrl> findFeedLinks(const QByteArray& html, const QUrl& pageURL)
{
    std::vector<QUrl> links;
    // libxml2's HTML parser checks each attribute against all before it, so a tag's attributes
    // are limited first.
    QSet<QUrl> seen; // a page may name tens of thousands: one lookup each, not a search
    for (const PageLink& link : readPageLinks(limitMarkup(html), pageURL)) {
        if (isFeedLink(link) && !seen.contains(link.url)) {
            seen.insert(link.url);
            links.push_back(link.url);
        }
    }
    return links;
}

} // namespace tramlo::parsing
