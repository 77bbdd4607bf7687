#pragma once

// Finds the feeds an HTML page names in its <link rel="alternate"> elements; fetches nothing.

#include <QByteArray>
#include <QUrl>

#include <vector>

namespace tramlo::parsing {

// The feed links an HTML page names (<link rel="alternate" type="application/rss+xml",
// "application/atom+xml", "application/feed+json" or "application/json">; rel and type in any
// case, rel also in its IANA URI form), resolved against the page's address (or its <base href>),
// in page order, each once.
std::vector<QUrl> findFeedLinks(const QByteArray& html, const QUrl& pageURL);

} // namespace tramlo::parsing
