#pragma once

// Finds the icons an HTML page names in its <link rel="icon"> elements; fetches nothing.

#include <QByteArray>
#include <QUrl>

#include <vector>

namespace tramlo::parsing {

struct IconLink
{
    QUrl url;               // resolved against the page's address (or its <base href>)
    int size = 0;           // the largest square edge its sizes attribute names; 0 when none
    bool isAnySize = false; // sizes="any": a scalable image
};

// The page's icons ("icon", "shortcut icon", "apple-touch-icon"), in page order, each once.
std::vector<IconLink> findIconLinks(const QByteArray& html, const QUrl& pageURL);

// The one to fetch for a row `wanted` pixels high: the smallest that is at least that large,
// else the largest; sizeless ones rank as 16 pixels (what a favicon usually is), scalable ones
// after every bitmap (they are decoded only where a bitmap reader can). Null when none.
const IconLink* bestIconLink(const std::vector<IconLink>& links, int wanted);

} // namespace tramlo::parsing
