#pragma once

// The one main context: inserts, changes, deletes, saves and fetches records; never touches
// widgets.
//
// Identity: a record fetched twice through one context is the same object (the same shared
// pointer), so equality and hashing of FeedPtr / PostPtr are identity, never field values. Records
// are named by their id: one context holds one record per id.

#include "model/Changes.h"
#include "model/Feed.h"
#include "model/Folder.h"
#include "model/Post.h"
#include "model/PostContent.h"
#include "model/PostHistory.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tramlo::model {

class Store;

enum class FeedOrder {
    Unspecified,
    TitleAscending, // by displayTitle, locale-aware, case-insensitive; ties keep a stable order
};

enum class PostOrder {
    Unspecified,
    // publicationDate (firstSeen for an undated post) descending, then orderIndex ascending
    NewestFirst,
};

// Sorts posts as PostOrder::NewestFirst does.
void sortNewestFirst(std::vector<PostPtr>& posts);

// The first posts of a list in PostOrder::NewestFirst: exactly the list's first `limit` posts, or
// the whole list (isComplete) when it has no more.
struct PostPage
{
    std::vector<PostPtr> posts;
    bool isComplete = true;
    // Of a fetch after loaded posts: these are the whole list from its start instead (a feed
    // marked read or unread as a whole and not yet saved can move any post of it).
    bool fromStart = false;
};

class ModelContext : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelContext)

public:
    // Pending changes become visible to fetches at once and reach the file at the next save.
    // Inserting a stored record again, or removing one not in the store, changes nothing; so does
    // inserting another object with the id of a record the context already holds.
    void insert(FeedPtr feed);
    void insert(PostPtr post);
    void remove(const FeedPtr& feed); // deletes nothing else: posts of the feed stay
    void remove(const PostPtr& post);

    // Changes a stored (or pending) record: the change is applied to the one shared object
    // (identity kept), saved with the next save and announced like inserts. The id stays as it
    // was. A record this context does not hold, or one pending deletion, is left alone.
    void update(const FeedPtr& feed, const std::function<void(Feed&)>& change);
    void update(const PostPtr& post, const std::function<void(Post&)>& change);

    // Read state, saved with the next save: one SQL UPDATE of the flag by id for a post, one for a
    // whole feed.
    void setRead(const PostPtr& post, bool isRead);
    void setAllRead(const QUuid& feedID, bool isRead);
    // Starred posts stay through every refresh; saved with the next save.
    void setStarred(const PostPtr& post, bool isStarred);

    // Unread posts per feed, counted in SQL and corrected for pending changes; feeds without
    // unread posts may be absent.
    QHash<QUuid, int> unreadCounts();
    // Starred posts per feed, counted the same way; feeds without any may be absent.
    QHash<QUuid, int> starredCounts();
    // The same for these feeds only: work for their counts and the pending changes, not for
    // every feed.
    QHash<QUuid, int> unreadCounts(const QSet<QUuid>& feeds);
    QHash<QUuid, int> starredCounts(const QSet<QUuid>& feeds);

    // The stored (or pending) feed whose url is exactly this text, or null. Callers normalise the
    // address first (sync's readFeedAddress). With several, the first stored.
    FeedPtr feedWithURL(const QString& url);

    // One entry of a document, as a refresh hands it over.
    struct IncomingPost
    {
        QString entryKey;
        QString title;
        QString link;
        std::optional<QDateTime> publicationDate;
        std::optional<QString> postDescription;
        std::optional<PostContent> content; // absent: the post's stored content stays
        // contentDigest(*content) (model/PostContent.h), computed where the document was
        // read; empty: the merge computes it.
        QByteArray contentDigest{};
    };

    struct MergeOutcome
    {
        int added = 0;
        int changed = 0;
        int removed = 0;
        int unchanged = 0;
    };

    // Makes the feed's posts the document's entries in its order (orderIndex 0, 1, 2 ...). An
    // entry whose key names a post of the feed keeps that post (id, isRead, isStarred, firstSeen)
    // and writes only what changed; the n-th entry of one key takes the n-th post of that key, so
    // a repeated key beyond the stored ones makes a new post. Posts no entry names stay or go by
    // the history rule (all stay when the document is not whole: it was damaged), kept after the
    // entries in their order. Saved with the next save; a document that gives exactly the stored
    // posts leaves nothing to save.
    MergeOutcome mergePosts(const QUuid& feedID,
                            const std::vector<IncomingPost>& entries,
                            bool isDocumentWhole = true);

    // What the merge keeps of posts that left their document (default: read ones 30 days,
    // at most 1,000 beyond the document, starred ones always). Applies from the next merge.
    void setHistoryRule(const HistoryRule& rule);
    HistoryRule historyRule() const;
    // The keep period alone, for a preference: nullopt keeps read posts for ever.
    void setKeepPeriod(std::optional<std::chrono::days> period);

    // A post's whole text, written with the next save (replacing what it had) and gone with the
    // post. Absent when the post has none stored: posts from before content was kept, or unknown.
    // `digest`: schema::contentDigest(content) when the caller has it (computed off the GUI
    // thread); empty: computed here.
    void setContent(const QUuid& postID, PostContent content, QByteArray digest = {});
    std::optional<PostContent> content(const QUuid& postID);

    // Writes all pending changes in one transaction and returns once they are on disk (after a
    // batch still in flight). On failure returns false and keeps every change pending. For
    // quitting, closing and tests; everything else hands over with saveInBackground().
    bool save();
    // Hands the pending changes to the writer thread and returns at once; the result comes as
    // saveFailed or saveRecovered. Fetches and counts go on seeing the changes throughout; those
    // made after the hand-over go in the next batch (one batch is in flight at a time). Delivers
    // a due announcement at once, as save() does. In memory the changes are written at once.
    void saveInBackground();
    // A batch was handed over and its result is not yet taken in.
    bool isSaving() const;
    // Changes not yet known to be on disk: pending ones, and a batch in flight.
    bool hasChanges() const;

    // Automatic saving (on by default): pending changes are handed to the writer a moment after
    // the first of them (well within a second), retried after a failure with a growing pause, and
    // saved when the application is about to quit and when the context is destroyed.
    void setAutosaveEnabled(bool enabled);
    bool isAutosaveEnabled() const;

    // A failed fetch gives an empty list (and a log line).
    std::vector<FeedPtr> fetchFeeds(FeedOrder order = FeedOrder::Unspecified);
    std::vector<PostPtr> fetchPosts(std::optional<QUuid> feedID = std::nullopt,
                                    PostOrder order = PostOrder::Unspecified);

    // Every unread post of every feed; every starred post; the posts of several feeds.
    std::vector<PostPtr> fetchUnreadPosts(PostOrder order = PostOrder::Unspecified);
    std::vector<PostPtr> fetchStarredPosts(PostOrder order = PostOrder::Unspecified);
    std::vector<PostPtr> fetchPosts(const std::vector<QUuid>& feedIDs,
                                    PostOrder order = PostOrder::Unspecified);

    // The first `limit` posts of the lists above, newest first, pending changes included: what a
    // long list shows before it is scrolled, without reading every row.
    PostPage fetchPostsPage(const QUuid& feedID, std::size_t limit);
    PostPage fetchUnreadPostsPage(std::size_t limit);
    PostPage fetchStarredPostsPage(std::size_t limit);
    PostPage fetchPostsPage(const std::vector<QUuid>& feedIDs, std::size_t limit);

    // The next `limit` posts of those lists after `loaded`, the list's first posts as the fetches
    // above gave them and as they are now (each further page starts after the last one's place,
    // without reading the rows before it again); isComplete when no more follow.
    PostPage
    fetchPostsPageAfter(const QUuid& feedID, const std::vector<PostPtr>& loaded, std::size_t limit);
    PostPage fetchUnreadPostsPageAfter(const std::vector<PostPtr>& loaded, std::size_t limit);
    PostPage fetchStarredPostsPageAfter(const std::vector<PostPtr>& loaded, std::size_t limit);
    PostPage fetchPostsPageAfter(const std::vector<QUuid>& feedIDs,
                                 const std::vector<PostPtr>& loaded,
                                 std::size_t limit);

    // The stored (or pending) feed with this id, or null when there is none (deleted, never saved).
    FeedPtr feed(const QUuid& id);
    // The same for a post.
    PostPtr post(const QUuid& id);

    // Folders in their order. Few, so held whole and written whole with the next save.
    std::vector<Folder> folders();
    // A new folder after the others; its id.
    QUuid addFolder(const QString& title);
    void renameFolder(const QUuid& id, const QString& title);
    // Deletes the folder; its feeds move to the top level.
    void removeFolder(const QUuid& id);
    // Puts the feed in the folder (a null id: the top level); an unknown folder is the top level.
    void moveFeed(const FeedPtr& feed, const QUuid& folderID);

    // Whether the record with this id was changed in place (update, setRead, setAllRead) among
    // the changes announced last: a live query whose list stayed the same learns so that a record
    // in it changed. Valid while feedsChanged / postsChanged is delivered, and until the next.
    bool wasUpdatedInLastAnnouncement(const QUuid& id) const;

    // What the announcement being delivered (feedsChanged / postsChanged) says changed, record by
    // record; valid until the next announcement of that type.
    const ChangeSet& announcedFeedChanges() const;
    const ChangeSet& announcedPostChanges() const;

Q_SIGNALS:
    // Announced once per event-loop turn after inserts, updates and deletions (pending ones count,
    // since fetches see them); save() delivers at once an announcement still due, so live queries
    // are current when it returns.
    void feedsChanged();
    void postsChanged();
    void foldersChanged(); // added, renamed or removed (a feed's move is a feed's change)
    // A save, manual or automatic, failed; the changes stay pending. The message says why, fit
    // for a person ("the disk is full").
    void saveFailed(const QString& message);
    // A save succeeded after one or more failed.
    void saveRecovered();

public:
    ~ModelContext() override; // saves pending changes first

private:
    friend class Store;
    friend class SyncLedger;
    explicit ModelContext(Store& store);
    void announceChanges();
    void saveBeforeQuitting();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tramlo::model
