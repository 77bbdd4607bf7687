#pragma once

// One subscribed feed: plain data; the model context decides identity.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tramlo::model {

struct Feed
{
    QUuid id;
    QString url;
    QString title;
    QString homePage; // the site the document names as its home; empty when unknown

    // What the refresh engine records about the feed's downloads.
    std::optional<QDateTime> lastRefreshAttempt; // when a refresh last ran (finished)
    std::optional<QDateTime> lastRefreshSuccess; // when a refresh last succeeded
    std::optional<QString> lastRefreshError;     // message fit for a person; absent after a success
    std::optional<QDateTime> retryNotBefore;     // automatic refreshes wait until then
    bool isGone = false;                         // the server answered that the feed is gone
    QString httpETag;                            // validators as received, empty when none
    QString httpLastModified;
    // The icon the document names for itself (as read at its last refresh); empty when none. The
    // icon lookup starts from it without downloading the document again.
    QString iconURL;
    QUuid folderID;    // the folder the feed is in; null at the top level
    QString userTitle; // the title the person gave it; empty for the document's own

    // Field by field (dates as instants); says nothing about identity, which is the pointer's.
    friend bool operator==(const Feed&, const Feed&) = default;
};

// What the feed is called where it is shown and exported: the person's title over the document's.
inline const QString& displayTitle(const Feed& feed)
{
    return feed.userTitle.isEmpty() ? feed.title : feed.userTitle;
}

// Records are shared between the context and the views that show them; a handed-out record stays
// readable for as long as someone holds it, even after it was deleted from the store. They are
// read-only: a change goes through ModelContext::update, which saves and announces it.
using FeedPtr = std::shared_ptr<const Feed>;

// A new feed with a fresh random (version 4) id, not yet in any store.
FeedPtr makeFeed(QString url, QString title);

} // namespace tramlo::model
