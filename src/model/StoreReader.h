#pragma once

// What another process may read of a store the running app writes: the feeds' addresses, titles
// and home pages, through a connection that only reads (SQLite lets readers work beside the one
// writer). Takes no lock file, upgrades nothing, creates nothing.

#include <QString>

#include <optional>
#include <vector>

namespace tramlo::model {

struct FeedListing
{
    QString url;
    QString title;
    QString homePage;
    QString folder; // empty outside folders
};

// Every feed: those in folders first, in the folders' order, then the rest; by title (the
// person's own where given) within each; nullopt with `error` (fit for a person) when the file
// cannot be read.
std::optional<std::vector<FeedListing>> readFeedListing(const QString& filePath, QString& error);

} // namespace tramlo::model
