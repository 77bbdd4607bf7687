#pragma once

// Reads a feed address as a user types it into the URL to fetch; never downloads anything.

#include <QString>
#include <QUrl>

#include <optional>

namespace tramlo::sync {

struct FeedAddress
{
    QString text; // what is stored: trimmed, with "https://" put in front when no scheme was given
    QUrl url;     // what is fetched
};

// Surrounding white space is dropped; "example.com/feed" means https://example.com/feed. Only
// http and https addresses with a host are accepted; anything else (another scheme, text that is
// no address, the empty text) gives nothing.
std::optional<FeedAddress> readFeedAddress(const QString& typed);

// An http or https address with a host: the only kind the app downloads.
bool isWebAddress(const QUrl& url);

} // namespace tramlo::sync
