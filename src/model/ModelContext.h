#pragma once

// The one main context: inserts, deletes, saves and fetches records; never touches widgets.
//
// Identity: a record fetched twice through one context is the same object (the same shared
// pointer), so equality and hashing of FeedPtr / PostPtr are identity, never field values.

#include "model/Feed.h"
#include "model/Post.h"

#include <QObject>
#include <QTimer>

#include <optional>
#include <vector>

namespace tramlo::model {

class Store;

enum class FeedOrder {
    Unspecified,
    TitleAscending, // locale-aware, case-insensitive; ties keep a stable order
};

enum class PostOrder {
    Unspecified,
    NewestFirst, // publicationDate descending, then orderIndex ascending; undated after dated
};

class ModelContext : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelContext)

public:
    // Pending changes become visible to fetches at once and reach the file at the next save.
    // Inserting a stored record again, or removing one not in the store, changes nothing.
    void insert(FeedPtr feed);
    void insert(PostPtr post);
    void remove(const FeedPtr& feed); // deletes nothing else: posts of the feed stay
    void remove(const PostPtr& post);

    // Writes all pending inserts and deletions in one transaction and returns once they are on
    // disk. On failure returns false and keeps every change pending.
    bool save();
    bool hasChanges() const;

    // Automatic saving (on by default): pending changes are saved a moment after the first of
    // them (well within a second), retried after a failure with a growing pause, and saved when
    // the application is about to quit and when the context is destroyed.
    void setAutosaveEnabled(bool enabled);
    bool isAutosaveEnabled() const;

    // A failed fetch gives an empty list (and a log line).
    std::vector<FeedPtr> fetchFeeds(FeedOrder order = FeedOrder::Unspecified);
    std::vector<PostPtr> fetchPosts(std::optional<QUuid> feedID = std::nullopt,
                                    PostOrder order = PostOrder::Unspecified);

    // The stored (or pending) feed with this id, or null when there is none (deleted, never saved).
    FeedPtr feed(const QUuid& id);

Q_SIGNALS:
    // Announced once per event-loop turn after inserts and deletions (pending ones count, since
    // fetches see them); save() delivers at once an announcement still due, so live queries are
    // current when it returns.
    void feedsChanged();
    void postsChanged();
    // A save, manual or automatic, failed; the changes stay pending.
    void saveFailed(const QString& message);

public:
    ~ModelContext() override; // saves pending changes first

private:
    friend class Store;
    explicit ModelContext(Store& store);
    void announceChanges();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tramlo::model
