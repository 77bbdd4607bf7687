/*
 * Turns a page's links into a choice of icon in two steps. findIconLinks filters what
 * readPageLinks returns and condenses each sizes attribute into one number and a flag;
 * bestIconLink then ranks that list against a wanted height. List order matters, since equal ranks
 * go to the earlier link.
 */
#include "IconLinks.h"

#include "PageLinks.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace tramlo::parsing {

namespace {

bool isIconLink(const PageLink& link)
{
    // Whole words are compared, so "shortcut icon" matches through its second word while
    // "mask-icon" does not.
    const QStringList rels = link.rel.toLower().split(u' ', Qt::SkipEmptyParts);
    return rels.contains(u"icon"_qs) || rels.contains(u"apple-touch-icon"_qs);
}

// "16x16 32x32" -> 32; "any" sets isAnySize.
void readSizes(const QString& sizes, IconLink& link)
{
    for (const QString& size : sizes.toLower().split(u' ', Qt::SkipEmptyParts)) {
        if (size == u"any") {
            link.isAnySize = true;
            continue;
        }
        const QStringList edges = size.split(u'x');
        bool okWidth = false, okHeight = false;
        const int width = edges.size() == 2 ? edges[0].toInt(&okWidth) : 0;
        const int height = edges.size() == 2 ? edges[1].toInt(&okHeight) : 0;
        if (okWidth && okHeight && width > 0 && height > 0) {
            // The shorter edge counts: "64x32 16x16" gives 32. Malformed or zero sizes leave the
            // value as it was.
            link.size = std::max(link.size, std::min(width, height));
        }
    }
}

} // namespace

std::vector<IconLink> findIconLinks(const QByteArray& html, const QUrl& pageURL)
{
    std::vector<IconLink> links;
    for (const PageLink& pageLink : readPageLinks(html, pageURL)) {
        if (!isIconLink(pageLink)) {
            continue;
        }
        // A repeated URL keeps the sizes of its first link; later ones are ignored.
        const bool known = std::any_of(links.begin(), links.end(), [&](const IconLink& link) {
            return link.url == pageLink.url;
        });
        if (!known) {
            IconLink link{.url = pageLink.url, .size = 0, .isAnySize = false};
            readSizes(pageLink.sizes, link);
            links.push_back(link);
        }
    }
    return links;
}

// The result points into `links`, so it dangles once that vector is destroyed or reallocated.
const IconLink* bestIconLink(const std::vector<IconLink>& links, int wanted)
{
    const IconLink* best = nullptr;
    int bestSize = 0;
    const auto rank = [](const IconLink& link) {
        if (link.size > 0) {
            return link.size;
        }
        // Reached only without a bitmap size, so "any 32x32" ranks as 32, not -1.
        return link.isAnySize ? -1 : 16;
    };
    for (const IconLink& link : links) {
        const int size = rank(link);
        if (!best) {
            best = &link;
            bestSize = size;
            continue;
        }
        if (size < 0) {
            continue; // a scalable one only when it is all there is
        }
        // With 24 wanted and sizes 16, 64, 32, best moves from 16 to 64, then to 32.
        const bool fits = size >= wanted;
        const bool bestFits = bestSize >= wanted;
        // The smallest that fits, else the largest.
        if ((fits && (!bestFits || size < bestSize)) || (!fits && !bestFits && size > bestSize)) {
            best = &link;
            bestSize = size;
        }
    }
    return best;
}

} // namespace tramlo::parsing
