#pragma once

// Small pieces the feed manager's subscribing and refreshing share: the one line a failure
// prints, and reading a document off the GUI thread. Internal to sync.

#include "model/ModelContext.h"
#include "parsing/ParsedFeed.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <vector>

namespace tramlo::sync {

inline constexpr const char* fetchPrefix = "Error fetching feed: ";
inline constexpr const char* refreshPrefix = "Error refreshing feed: ";

// The user's terminal sees exactly one line per failure, at once, made terminal-safe.
void printErrorLine(const char* prefix, const QString& description);

// "Title (address without its password)".
QString feedForDisplay(const QString& title, const QString& url);

// What a reading hands back to the GUI thread: values only.
struct Reading
{
    parsing::ParsedFeed feed;
    std::vector<model::ModelContext::IncomingPost>
        posts;                   // a feed's entries, as the store takes them
    std::vector<QUrl> feedLinks; // when it is no feed: the web addresses of feeds a page names
};

// Parses on Qt's thread pool; the GUI thread only awaits the future.
QFuture<Reading> readOffThread(QByteArray body, QUrl baseURL, QString contentType);

} // namespace tramlo::sync
