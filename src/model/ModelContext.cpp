#include "model/ModelContext.h"

#include "ContextPrivate.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace tramlo::model {

namespace {

using namespace std::chrono_literals;

// Changes are saved this long after the first of them, so a burst becomes one transaction.
constexpr auto autosaveDelay = 250ms;
// After a failed automatic save, the next try waits this long, doubling up to the maximum.
constexpr auto firstRetryDelay = 1s;
constexpr auto maximumRetryDelay = 30s;

bool hasEventLoop()
{
    return QCoreApplication::instance() != nullptr;
}

// Why a write failed, in words for the person whose changes wait.
QString describeFailure(int rc, const QString& detail)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_READONLY:
        return QStringLiteral("the store file is read-only");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another program is using the store");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the store file is damaged; it will be kept aside at the next start");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be written (%1)").arg(detail);
    case SQLITE_CANTOPEN:
        return QStringLiteral("the store file cannot be opened");
    default:
        return detail;
    }
}

} // namespace

void ModelContext::Private::changed(bool& unannounced)
{
    unannounced = true;
    if (hasEventLoop() && !announceTimer.isActive()) {
        announceTimer.start();
    }
    if (autosaveEnabled) {
        scheduleAutosave(autosaveDelay);
    }
}

void ModelContext::Private::scheduleAutosave(std::chrono::milliseconds delay)
{
    // Not restarted by later changes: the first pending change reaches the file in time.
    if (hasEventLoop() && !autosaveTimer.isActive()) {
        autosaveTimer.start(delay);
    }
}

template <typename Record>
std::shared_ptr<Record> pendingInsert(const std::vector<std::shared_ptr<Record>>& inserts,
                                      const std::shared_ptr<const Record>& record)
{
    const auto it = std::find(inserts.begin(), inserts.end(), record);
    return it == inserts.end() ? nullptr : *it;
}

template <typename Record, typename Snapshot>
void ModelContext::Private::insert(RecordSet<Record, Snapshot>& set,
                                   const std::shared_ptr<const Record>& record)
{
    if (!record) {
        return;
    }
    if (set.identity.stored(record)) {
        // Stored already: inserting again only takes back a pending deletion.
        if (set.pending.deletions.erase(record->id) > 0) {
            set.unannounced.note(record->id, ChangeKind::Inserted, 0, ownerOf(*record));
            changed(set.changeUnannounced);
        }
        return;
    }
    if (set.pending.isInserted(record->id) || set.identity.find(record->id)) {
        if (!pendingInsert(set.pending.inserts, record)) {
            qCWarning(lcStore) << "not inserted: another record has the id" << record->id;
        }
        return;
    }
    // The context's handle may write: records are created mutable and handed out as const.
    set.pending.insertedIDs.insert(record->id);
    set.pending.inserts.push_back(std::const_pointer_cast<Record>(record));
    set.unannounced.note(record->id, ChangeKind::Inserted, 0, ownerOf(*record));
    changed(set.changeUnannounced);
}

template <typename Record, typename Snapshot>
void ModelContext::Private::remove(RecordSet<Record, Snapshot>& set,
                                   const std::shared_ptr<const Record>& record)
{
    if (!record) {
        return;
    }
    if (set.pending.isInserted(record->id) && pendingInsert(set.pending.inserts, record)) {
        std::erase(set.pending.inserts, record);
        set.pending.insertedIDs.erase(record->id);
        set.unannounced.note(record->id, ChangeKind::Removed, 0, ownerOf(*record));
        changed(set.changeUnannounced);
        return;
    }
    if (!set.identity.stored(record) || set.pending.deletions.contains(record->id)) {
        return;
    }
    Snapshot stored = snapshotOf(*record);
    if (const auto it = set.pending.updates.find(record->id); it != set.pending.updates.end()) {
        stored = it->second.stored;
        set.pending.updates.erase(it);
    }
    set.pending.deletions.emplace(record->id, stored);
    set.unannounced.note(record->id, ChangeKind::Removed, 0, ownerOf(stored));
    changed(set.changeUnannounced);
}

template <typename Record, typename Snapshot, typename Change>
void ModelContext::Private::update(RecordSet<Record, Snapshot>& set,
                                   const std::shared_ptr<const Record>& record,
                                   const Change& change)
{
    if (!record) {
        return;
    }
    // The id first: a search of the pending inserts only for a record that may be one of them.
    std::shared_ptr<Record> writable =
        set.pending.isInserted(record->id) ? pendingInsert(set.pending.inserts, record) : nullptr;
    const bool isStored = !writable;
    if (isStored) {
        writable = set.identity.stored(record);
        if (!writable || set.pending.deletions.contains(record->id)) {
            qCWarning(lcStore) << "not updated: the record is not in the store" << record->id;
            return;
        }
    }
    Record changedRecord = *writable;
    change(changedRecord);
    changedRecord.id = writable->id; // a record's name never changes
    if (changedRecord == *writable) {
        return; // nothing to write, nothing to announce
    }
    const std::uint8_t parts = partsChanged(*writable, changedRecord);
    if (isStored) {
        auto [pending, isNew] = set.pending.updates.try_emplace(
            writable->id,
            typename PendingChanges<Record, Snapshot>::Update{.record = writable,
                                                              .stored = snapshotOf(*writable)});
        pending->second.parts |= parts;
    }
    *writable = std::move(changedRecord);
    set.unannounced.note(writable->id, ChangeKind::Updated, parts, ownerOf(*writable));
    changed(set.changeUnannounced);
}

bool ModelContext::Private::write(QString& error)
{
    SQLiteDatabase& db = store.db;
    schema::Statements& sql = store.sql;
    if (store.isDamaged) {
        error = describeFailure(SQLITE_CORRUPT, {});
        return false;
    }
    const auto run = [&](SQLiteStatement& statement) {
        if (statement.step() == SQLiteStatement::Step::Error) {
            const int rc = db.extendedErrorCode();
            error = describeFailure(rc, db.errorMessage());
            store.noteDamage(rc);
            statement.reset();
            return false;
        }
        statement.reset();
        return true;
    };
    if (!run(sql.begin)) {
        return false;
    }
    bool ok = true;
    for (auto it = feeds.pending.deletions.begin(); ok && it != feeds.pending.deletions.end();
         ++it) {
        sql.deleteFeed.bindUtf8(1, schema::uuidText(it->first));
        ok = run(sql.deleteFeed);
    }
    for (auto it = posts.pending.deletions.begin(); ok && it != posts.pending.deletions.end();
         ++it) {
        sql.deletePost.bindUtf8(1, schema::uuidText(it->first));
        ok = run(sql.deletePost);
    }
    // Whole feeds first: a post changed on its own carries its read state after the mark.
    for (auto it = feedReadChanges.begin(); ok && it != feedReadChanges.end(); ++it) {
        sql.setReadOfFeed.bindUtf8(1, schema::uuidText(it->first));
        sql.setReadOfFeed.bindInt64(2, it->second ? 1 : 0);
        ok = run(sql.setReadOfFeed);
    }
    for (auto it = feeds.pending.updates.begin(); ok && it != feeds.pending.updates.end(); ++it) {
        schema::bindFeed(sql.updateFeed, *it->second.record);
        ok = run(sql.updateFeed);
    }
    for (auto it = posts.pending.updates.begin(); ok && it != posts.pending.updates.end(); ++it) {
        const Post& post = *it->second.record;
        // A read or starred flag alone rewrites nothing of the row but the flag.
        if ((it->second.parts & ~(ReadPart | StarredPart)) != 0) {
            schema::bindPost(sql.updatePost, post);
            ok = run(sql.updatePost);
        }
        // The row's read state now: the feed's mark, if any, else as it was read.
        const PostSnapshot& stored = it->second.stored;
        const bool storedIsRead = pendingReadOfFeed(stored.feedID).value_or(stored.isRead);
        if (ok && post.feedID != stored.feedID) {
            schema::bindPostState(sql.updatePostState, post);
            ok = run(sql.updatePostState);
        } else {
            if (ok && post.isRead != storedIsRead) {
                sql.setReadOfPost.bindUtf8(1, schema::uuidText(post.id));
                sql.setReadOfPost.bindInt64(2, post.isRead ? 1 : 0);
                ok = run(sql.setReadOfPost);
            }
            if (ok && post.isStarred != stored.isStarred) {
                sql.setStarredOfPost.bindUtf8(1, schema::uuidText(post.id));
                sql.setStarredOfPost.bindInt64(2, post.isStarred ? 1 : 0);
                ok = run(sql.setStarredOfPost);
            }
        }
    }
    if (ok && foldersUnsaved) {
        ok = run(sql.deleteFolders);
        for (auto it = folders->begin(); ok && it != folders->end(); ++it) {
            schema::bindFolder(sql.insertFolder, *it);
            ok = run(sql.insertFolder);
        }
    }
    for (auto it = feeds.pending.inserts.begin(); ok && it != feeds.pending.inserts.end(); ++it) {
        schema::bindFeed(sql.insertFeed, **it);
        ok = run(sql.insertFeed);
    }
    for (auto it = posts.pending.inserts.begin(); ok && it != posts.pending.inserts.end(); ++it) {
        schema::bindPost(sql.insertPost, **it);
        ok = run(sql.insertPost);
    }
    // After the posts: a content whose post goes in this save would outlive it.
    for (auto it = pendingContent.begin(); ok && it != pendingContent.end(); ++it) {
        if (posts.pending.deletions.contains(it->first)) {
            continue;
        }
        schema::bindContent(sql.upsertContent, it->first, it->second.content, it->second.digest);
        ok = run(sql.upsertContent);
    }
    ok = ok && run(sql.commit);
    if (!ok) {
        if (db.isInTransaction()) {
            QString ignored;
            std::swap(ignored, error);
            run(sql.rollback);
            std::swap(ignored, error);
        }
        return false;
    }

    // Only now, with the transaction on disk, does the context take the new rows as stored.
    if (storedCounts) {
        storedCounts = countsAfterSave();
    }
    for (const auto& deletion : feeds.pending.deletions) {
        feeds.identity.erase(deletion.first);
    }
    for (const auto& deletion : posts.pending.deletions) {
        posts.identity.erase(deletion.first);
    }
    for (const auto& feed : feeds.pending.inserts) {
        feeds.identity.add(feed);
    }
    for (const auto& post : posts.pending.inserts) {
        posts.identity.add(post);
    }
    feeds.pending.clear();
    posts.pending.clear();
    pendingContent.clear();
    feedReadChanges.clear();
    foldersUnsaved = false;
    return true;
}

ModelContext::ModelContext(Store& store)
    : d(std::make_unique<Private>(*store.d))
{
    d->retryDelay = firstRetryDelay;
    d->announceTimer.setSingleShot(true);
    d->announceTimer.setInterval(0);
    connect(&d->announceTimer, &QTimer::timeout, this, [this] { announceChanges(); });
    d->autosaveTimer.setSingleShot(true);
    connect(&d->autosaveTimer, &QTimer::timeout, this, [this] {
        if (hasChanges()) {
            save();
        }
    });
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { saveBeforeQuitting(); });
    }
}

ModelContext::~ModelContext()
{
    saveBeforeQuitting();
}

void ModelContext::saveBeforeQuitting()
{
    // After the application's last turn the context's destruction comes too: one report only.
    if (!hasChanges() || d->lossReported) {
        return;
    }
    // A failed save is tried once more at once: the last chance before the changes are gone.
    if (save() || save()) {
        return;
    }
    const auto count = [](const auto& pending) {
        return pending.inserts.size() + pending.updates.size() + pending.deletions.size();
    };
    d->lossReported = true;
    qCCritical(lcStore).noquote()
        << QStringLiteral("Changes could not be saved and are lost: %1 to feeds, %2 to posts%3.")
               .arg(count(d->feeds.pending))
               .arg(count(d->posts.pending))
               .arg(d->feedReadChanges.empty() ? QString()
                                               : QStringLiteral(", %1 feeds marked read or unread")
                                                     .arg(d->feedReadChanges.size()));
}

void ModelContext::insert(FeedPtr feed)
{
    d->insert(d->feeds, feed);
}

void ModelContext::insert(PostPtr post)
{
    d->insert(d->posts, post);
}

void ModelContext::remove(const FeedPtr& feed)
{
    d->remove(d->feeds, feed);
}

void ModelContext::remove(const PostPtr& post)
{
    d->remove(d->posts, post);
}

void ModelContext::update(const FeedPtr& feed, const std::function<void(Feed&)>& change)
{
    d->update(d->feeds, feed, change);
}

void ModelContext::update(const PostPtr& post, const std::function<void(Post&)>& change)
{
    d->update(d->posts, post, change);
}

void ModelContext::setRead(const PostPtr& post, bool isRead)
{
    d->update(d->posts, post, [isRead](Post& changed) { changed.isRead = isRead; });
}

void ModelContext::setAllRead(const QUuid& feedID, bool isRead)
{
    // The records in memory change at once; the file's rows with one statement at the save.
    const auto mark = [&](Post& post) {
        if (post.feedID == feedID && post.isRead != isRead &&
            !d->posts.pending.deletions.contains(post.id)) {
            post.isRead = isRead;
            d->posts.unannounced.note(post.id, ChangeKind::Updated, ReadPart, post.feedID);
        }
    };
    d->posts.identity.forEachHeld(mark);
    for (const auto& post : d->posts.pending.inserts) {
        mark(*post);
    }
    d->feedReadChanges.emplace_back(feedID, isRead);
    d->posts.unannounced.noteMarked(feedID);
    d->changed(d->posts.changeUnannounced);
}

void ModelContext::setContent(const QUuid& postID, PostContent content, QByteArray digest)
{
    if (digest.isEmpty()) {
        digest = schema::contentDigest(content);
    }
    d->pendingContent.insert_or_assign(
        postID,
        Private::PendingContent{.content = std::move(content), .digest = std::move(digest)});
    if (d->autosaveEnabled) {
        d->scheduleAutosave(autosaveDelay);
    }
}

void ModelContext::setStarred(const PostPtr& post, bool isStarred)
{
    d->update(d->posts, post, [isStarred](Post& changed) { changed.isStarred = isStarred; });
}

void ModelContext::setHistoryRule(const HistoryRule& rule)
{
    d->historyRule = rule;
}

HistoryRule ModelContext::historyRule() const
{
    return d->historyRule;
}

void ModelContext::setKeepPeriod(std::optional<std::chrono::days> period)
{
    d->historyRule.keepPeriod = period;
}

bool ModelContext::save()
{
    if (hasChanges()) {
        QString error;
        if (!d->write(error)) {
            qCWarning(lcStore).noquote() << "save failed:" << error;
            d->lastSaveFailed = true;
            if (d->autosaveEnabled) {
                d->scheduleAutosave(d->retryDelay);
                d->retryDelay =
                    std::min<std::chrono::milliseconds>(2 * d->retryDelay, maximumRetryDelay);
            }
            Q_EMIT saveFailed(error);
            return false;
        }
        d->retryDelay = firstRetryDelay;
        d->autosaveTimer.stop();
        d->lossReported = false;
        if (std::exchange(d->lastSaveFailed, false)) {
            Q_EMIT saveRecovered();
        }
    }
    announceChanges();
    return true;
}

bool ModelContext::hasChanges() const
{
    return !d->feeds.pending.isEmpty() || !d->posts.pending.isEmpty() ||
           !d->feedReadChanges.empty() || !d->pendingContent.empty() || d->foldersUnsaved;
}

void ModelContext::setAutosaveEnabled(bool enabled)
{
    d->autosaveEnabled = enabled;
    if (!enabled) {
        d->autosaveTimer.stop();
    } else if (hasChanges()) {
        d->scheduleAutosave(autosaveDelay);
    }
}

bool ModelContext::isAutosaveEnabled() const
{
    return d->autosaveEnabled;
}

bool ModelContext::wasUpdatedInLastAnnouncement(const QUuid& id) const
{
    for (const ChangeSet* changes : {&d->feeds.announced, &d->posts.announced}) {
        if (const RecordChange* change = changes->find(id);
            change && change->kind == ChangeKind::Updated) {
            return true;
        }
    }
    return false;
}

const ChangeSet& ModelContext::announcedFeedChanges() const
{
    return d->feeds.announced;
}

const ChangeSet& ModelContext::announcedPostChanges() const
{
    return d->posts.announced;
}

void ModelContext::announceChanges()
{
    d->announceTimer.stop();
    if (std::exchange(d->feeds.changeUnannounced, false)) {
        d->feeds.announced = std::exchange(d->feeds.unannounced, {});
        Q_EMIT feedsChanged();
    }
    if (std::exchange(d->posts.changeUnannounced, false)) {
        d->posts.announced = std::exchange(d->posts.unannounced, {});
        Q_EMIT postsChanged();
    }
    if (std::exchange(d->foldersUnannounced, false)) {
        Q_EMIT foldersChanged();
    }
}

} // namespace tramlo::model
