#pragma once

// What the context's two source files share: its record sets (identity map and pending changes
// per record type) and the bookkeeping around them.

#include "IdentityMap.h"
#include "PendingChanges.h"
#include "StorePrivate.h"
#include "WriteBatch.h"

#include "model/Changes.h"
#include "model/ModelContext.h"

#include <QTimer>

#include <chrono>
#include <future>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tramlo::model {

// What the file says about a record whose change is pending: enough to correct counts.
struct FeedSnapshot
{};

struct PostSnapshot
{
    QUuid feedID;
    bool isRead = false;
    bool isStarred = false;
};

inline FeedSnapshot snapshotOf(const Feed&)
{
    return {};
}

inline PostSnapshot snapshotOf(const Post& post)
{
    return {.feedID = post.feedID, .isRead = post.isRead, .isStarred = post.isStarred};
}

// The record a change belongs to, as announcements name it.
inline QUuid ownerOf(const Feed&)
{
    return {};
}

inline QUuid ownerOf(const Post& post)
{
    return post.feedID;
}

inline QUuid ownerOf(const PostSnapshot& stored)
{
    return stored.feedID;
}

inline QUuid ownerOf(const FeedSnapshot&)
{
    return {};
}

// Which parts of a record differ between two of its versions (ChangedPart bits).
inline std::uint8_t partsChanged(const Feed& before, const Feed& after)
{
    // The sidebar sorts by the title shown and groups by folder.
    std::uint8_t parts = before.title != after.title || before.userTitle != after.userTitle ||
                                 before.folderID != after.folderID
                             ? OrderPart
                             : 0;
    Feed rest = after;
    rest.title = before.title;
    rest.userTitle = before.userTitle;
    rest.folderID = before.folderID;
    if (!(rest == before)) {
        parts |= OtherParts;
    }
    return parts;
}

inline std::uint8_t partsChanged(const Post& before, const Post& after)
{
    std::uint8_t parts = 0;
    if (before.isRead != after.isRead) {
        parts |= ReadPart;
    }
    if (before.isStarred != after.isStarred) {
        parts |= StarredPart;
    }
    if (before.publicationDate != after.publicationDate || before.orderIndex != after.orderIndex ||
        before.feedID != after.feedID) {
        parts |= OrderPart;
    }
    if (before.feedID != after.feedID) {
        parts |= MovedPart;
    }
    Post rest = after;
    rest.isRead = before.isRead;
    rest.isStarred = before.isStarred;
    rest.publicationDate = before.publicationDate;
    rest.orderIndex = before.orderIndex;
    rest.feedID = before.feedID;
    if (!(rest == before)) {
        parts |= OtherParts;
    }
    return parts;
}

// Where a page of a list newest first starts: after the post of this date key (milliseconds)
// and document position, and after the posts of that same place already loaded.
struct PagePlace
{
    std::int64_t date = 0;
    std::int64_t orderIndex = 0;
    std::unordered_set<const Post*> loadedAtPlace;

    // The place after the last of `loaded` (the first posts of a list, in its order).
    static PagePlace after(const std::vector<PostPtr>& loaded);
    bool precedes(const Post& post) const;
};

template <typename Record, typename Snapshot>
struct RecordSet
{
    IdentityMap<Record> identity;
    PendingChanges<Record, Snapshot> pending;
    bool changeUnannounced = false;
    // The changes not yet announced, and those of the last announcement (read while it is
    // delivered).
    ChangeSet unannounced;
    ChangeSet announced;
};

struct ModelContext::Private
{
    Private(ModelContext& context, Store::Private& s)
        : q(context)
        , store(s)
    {}

    ModelContext& q;
    Store::Private& store;
    RecordSet<Feed, FeedSnapshot> feeds;
    RecordSet<Post, PostSnapshot> posts;

    struct PendingContent
    {
        PostContent content;
        QByteArray digest;
        std::uint64_t generation = 0;
    };

    // Contents not yet saved, by post id.
    std::unordered_map<QUuid, PendingContent, UuidHash> pendingContent;
    // setAllRead calls not yet saved, in order: (feedID, isRead).
    std::vector<std::pair<QUuid, bool>> feedReadChanges;
    QTimer announceTimer;
    QTimer autosaveTimer;
    bool autosaveEnabled = true;
    bool lastSaveFailed = false;
    bool lossReported = false; // changes left unsaved at quitting were named on stderr
    std::chrono::milliseconds retryDelay{};
    HistoryRule historyRule;
    // The folders, read at the first question; written whole at the next save once changed.
    std::optional<std::vector<Folder>> folders;
    bool foldersUnsaved = false;
    std::uint64_t foldersGeneration = 0;
    bool foldersUnannounced = false;
    // The file's post counts per feed, read at the first question and kept current by each save.
    std::optional<QHash<QUuid, PostCounts>> storedCounts;

    // The last generation given to a change (PendingChanges::generations).
    std::uint64_t lastGeneration = 0;

    // The batch handed to the writer and not yet confirmed: at most one. Its entries stay pending
    // until the confirmation is taken in, and the reading connection keeps the file as it was
    // before the batch until then, so every read sees each change exactly once.
    struct InFlight
    {
        std::uint64_t number = 0;
        std::shared_ptr<const WriteBatch> batch;
        std::future<WriteResult> result;
        // The stored counts once the batch is in (none when they were not read yet).
        std::optional<QHash<QUuid, PostCounts>> countsAfter;
        bool holdsReadTransaction = false;
    };

    std::optional<InFlight> inFlight;
    std::uint64_t batchesHandedOver = 0;
    bool handOverAgain = false; // a save asked for while a batch was in flight

    // Unit of work (ModelContext.cpp).
    template <typename Record, typename Snapshot>
    void touch(RecordSet<Record, Snapshot>& set, const QUuid& id)
    {
        set.pending.generations[id] = ++lastGeneration;
    }

    void noteFoldersChanged();
    template <typename Record, typename Snapshot>
    void insert(RecordSet<Record, Snapshot>& set, const std::shared_ptr<const Record>& record);
    template <typename Record, typename Snapshot>
    void remove(RecordSet<Record, Snapshot>& set, const std::shared_ptr<const Record>& record);
    template <typename Record, typename Snapshot, typename Change>
    void update(RecordSet<Record, Snapshot>& set,
                const std::shared_ptr<const Record>& record,
                const Change& change);
    void changed(bool& unannounced);
    void scheduleAutosave(std::chrono::milliseconds delay);
    // Copies the pending changes into a batch and hands it to the writer (in memory: writes it).
    void handOver();
    // Waits for the batch in flight, if any, and takes in its result: false when it failed.
    // Returns with no batch in flight.
    bool settle();
    // The writer's result of batch `number`, delivered on the GUI thread.
    void takeResult(std::uint64_t number);
    bool takeIn(InFlight flight, const WriteResult& result);
    void confirm(const WriteBatch& batch);
    template <typename Record, typename Snapshot, typename UpdateValue>
    void confirm(RecordSet<Record, Snapshot>& set,
                 const std::vector<WriteBatch::Entry<QUuid>>& deletions,
                 const std::vector<WriteBatch::Entry<UpdateValue>>& updates,
                 const std::vector<WriteBatch::Entry<Record>>& inserts);

    // Reading (ContextQueries.cpp).
    template <typename Record, typename Snapshot, typename ReadRow>
    bool collect(SQLiteStatement& statement,
                 RecordSet<Record, Snapshot>& set,
                 ReadRow readRow,
                 std::vector<std::shared_ptr<const Record>>& out);
    std::optional<bool> pendingReadOfFeed(const QUuid& feedID) const;
    // The stored content digests of the feed's posts, by post id.
    QHash<QUuid, QByteArray> contentDigestsOfFeed(const QUuid& feedID);
    bool readPostCounts();
    // storedCounts with the pending changes; with `only`, just those feeds'.
    QHash<QUuid, PostCounts> countsAfterSave(const QSet<QUuid>* only = nullptr) const;
    QHash<QUuid, int> nonZeroCounts(int PostCounts::*count, const QSet<QUuid>* only = nullptr);
    template <typename Matches>
    std::vector<PostPtr> fetchMatching(SQLiteStatement& statement, Matches matches);
    // The first `limit` posts of a statement ordered newest first whose last parameter is the
    // row limit; `bind` binds the others, `matches` decides for records changed since the save.
    // With `after`, the first `limit` posts after that place (the statement starts at it).
    template <typename Bind, typename Matches>
    PostPage fetchPage(SQLiteStatement& statement,
                       Bind bind,
                       Matches matches,
                       std::size_t limit,
                       const PagePlace* after = nullptr);
    std::vector<Folder>& heldFolders();
};

} // namespace tramlo::model
