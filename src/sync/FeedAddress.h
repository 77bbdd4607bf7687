#pragma once

// Reads a feed address as a user types it into the URL to fetch; never downloads anything.

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <optional>

namespace tramlo::sync {

struct FeedAddress
{
    QString text; // what is stored: trimmed, with "https://" put in front when no scheme was given
    QUrl url;     // what is fetched
};

// Longer addresses are refused rather than cut: no feed's address comes near it.
inline constexpr qsizetype maxFeedAddressLength = 8 * 1024;

// Surrounding white space is dropped; "example.com/feed" means https://example.com/feed. The
// forms browsers hand over for a subscribe link are read as the web address inside them:
// "feed:https://host/path" and "feed:http://host/path" as that address, "feed://host/path" as
// "host/path". Only http and https addresses with a host are accepted; anything else (another
// scheme, text that is no address, the empty text, more than maxFeedAddressLength characters)
// gives nothing.
std::optional<FeedAddress> readFeedAddress(const QString& typed);

// Why readFeedAddress refuses this text, as one sentence for the person; empty when it is read.
QString feedAddressProblem(const QString& typed);

// An http or https address with a host: the only kind the app downloads.
bool isWebAddress(const QUrl& url);

} // namespace tramlo::sync
