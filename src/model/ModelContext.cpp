#include "model/ModelContext.h"

#include "ContextPrivate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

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
            touch(set, record->id);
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
    touch(set, record->id);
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
        // A batch in flight with it learns that it went by its absence.
        set.pending.generations.erase(record->id);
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
    touch(set, record->id);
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
    touch(set, writable->id);
    set.unannounced.note(writable->id, ChangeKind::Updated, parts, ownerOf(*writable));
    changed(set.changeUnannounced);
}

void ModelContext::Private::noteFoldersChanged()
{
    foldersUnsaved = true;
    foldersGeneration = ++lastGeneration;
}

void ModelContext::Private::handOver()
{
    Q_ASSERT(!inFlight);
    auto batch = std::make_shared<WriteBatch>();
    for (const auto& deletion : feeds.pending.deletions) {
        batch->feedDeletions.push_back(
            {.value = deletion.first, .generation = feeds.pending.generationOf(deletion.first)});
    }
    for (const auto& deletion : posts.pending.deletions) {
        batch->postDeletions.push_back(
            {.value = deletion.first, .generation = posts.pending.generationOf(deletion.first)});
    }
    batch->feedReadChanges = feedReadChanges;
    for (const auto& [id, update] : feeds.pending.updates) {
        batch->feedUpdates.push_back(
            {.value = *update.record, .generation = feeds.pending.generationOf(id)});
    }
    for (const auto& [id, update] : posts.pending.updates) {
        // The row's read state before the batch: the feed's mark, if any, else as it was read.
        const PostSnapshot& stored = update.stored;
        batch->postUpdates.push_back(
            {.value = {.post = *update.record,
                       .parts = update.parts,
                       .storedFeedID = stored.feedID,
                       .storedIsRead = pendingReadOfFeed(stored.feedID).value_or(stored.isRead),
                       .storedIsStarred = stored.isStarred},
             .generation = posts.pending.generationOf(id)});
    }
    if (foldersUnsaved) {
        batch->folders = *folders;
        batch->foldersGeneration = foldersGeneration;
    }
    for (const auto& feed : feeds.pending.inserts) {
        batch->feedInserts.push_back(
            {.value = *feed, .generation = feeds.pending.generationOf(feed->id)});
    }
    for (const auto& post : posts.pending.inserts) {
        batch->postInserts.push_back(
            {.value = *post, .generation = posts.pending.generationOf(post->id)});
    }
    for (const auto& [postID, pending] : pendingContent) {
        // A content whose post goes in this batch would outlive it: dropped with it.
        const bool isWritten = !posts.pending.deletions.contains(postID);
        batch->contents.push_back({.value = {.postID = postID,
                                             .content = isWritten ? pending.content : PostContent{},
                                             .digest = isWritten ? pending.digest : QByteArray(),
                                             .isWritten = isWritten},
                                   .generation = pending.generation});
    }

    InFlight flight;
    flight.number = ++batchesHandedOver;
    // The batch writes the counts of the feeds it changes, by the rule every answer counts by.
    if (readPostCounts()) {
        flight.countsAfter = countsAfterSave(); // exactly what the batch brings to the file
        QSet<QUuid> changedFeeds;
        for (const auto& [feedID, isRead] : feedReadChanges) {
            changedFeeds.insert(feedID);
        }
        for (const auto& [id, update] : posts.pending.updates) {
            changedFeeds.insert(update.stored.feedID);
            changedFeeds.insert(update.record->feedID);
        }
        for (const auto& [id, stored] : posts.pending.deletions) {
            changedFeeds.insert(stored.feedID);
        }
        for (const auto& post : posts.pending.inserts) {
            changedFeeds.insert(post->feedID);
        }
        batch->counts.reserve(changedFeeds.size());
        for (const QUuid& feedID : changedFeeds) {
            batch->counts.emplace_back(feedID, flight.countsAfter->value(feedID));
        }
    } else {
        batch->countsUnknown = true;
    }
    flight.batch = std::move(batch);
    if (!store.writer) {
        // In memory the one connection writes, at once.
        std::promise<WriteResult> written;
        written.set_value(writeBatch(store.db, store.sql, store, *flight.batch));
        flight.result = written.get_future();
        inFlight = std::move(flight);
        return;
    }
    // Until the confirmation is taken in, the reading connection keeps the file as it was before
    // the batch: its entries are still pending, and no read may count them twice.
    if (store.db.execute("BEGIN") == SQLITE_OK) {
        int rc = SQLITE_OK;
        store.db.queryText("SELECT count(*) FROM sqlite_master", rc);
        flight.holdsReadTransaction = rc == SQLITE_OK;
        if (!flight.holdsReadTransaction) {
            store.db.execute("ROLLBACK");
        }
    }
    auto result = std::make_shared<std::promise<WriteResult>>();
    flight.result = result->get_future();
    const std::uint64_t number = flight.number;
    const bool mustWait = !flight.holdsReadTransaction;
    std::shared_ptr<const WriteBatch> handed = flight.batch;
    inFlight = std::move(flight);
    ModelContext* context = &q;
    Store::Private* writtenStore = &store;
    store.writer->post([handed, result, number, context, writtenStore](WriterConnection& writer) {
        WriteResult written =
            writer.openResult == SQLITE_OK
                ? writeBatch(writer.db, writer.sql, *writtenStore, *handed)
                : WriteResult{.succeeded = false,
                              .error = describeFailure(writer.openResult, writer.openMessage)};
        // Queued before the result is set: the context waits for the result before it goes, so
        // it is alive here. A save that waited took the result in already; this is then ignored.
        QMetaObject::invokeMethod(
            context, [context, number] { context->d->takeResult(number); }, Qt::QueuedConnection);
        result->set_value(std::move(written));
    });
    if (mustWait) {
        settle(); // no snapshot to read from while the batch goes in: wait for it
    }
}

bool ModelContext::Private::settle()
{
    bool succeeded = true;
    // A slot of a result's signal may hand over another batch: that one is waited for too.
    while (inFlight) {
        InFlight flight = std::move(*inFlight);
        inFlight.reset();
        const WriteResult result = flight.result.get();
        succeeded = takeIn(std::move(flight), result);
    }
    return succeeded;
}

void ModelContext::Private::takeResult(std::uint64_t number)
{
    if (!inFlight || inFlight->number != number) {
        return; // taken in by a save that waited for it
    }
    const bool succeeded = settle();
    // A slot of the result's signal may have handed over already.
    if (succeeded && std::exchange(handOverAgain, false) && !inFlight && q.hasChanges()) {
        handOver();
        if (!store.writer) {
            settle();
        }
    }
}

bool ModelContext::Private::takeIn(InFlight flight, const WriteResult& result)
{
    if (flight.holdsReadTransaction) {
        store.db.execute("COMMIT"); // only read: now reads see the batch, as stored
    }
    if (!result.succeeded) {
        handOverAgain = false;
        qCWarning(lcStore).noquote() << "save failed:" << result.error;
        lastSaveFailed = true;
        if (autosaveEnabled) {
            scheduleAutosave(retryDelay);
            retryDelay = std::min<std::chrono::milliseconds>(2 * retryDelay, maximumRetryDelay);
        }
        Q_EMIT q.saveFailed(result.error);
        return false;
    }
    // Only now, with the transaction on disk, does the context take the new rows as stored.
    if (flight.countsAfter) {
        storedCounts = std::move(flight.countsAfter);
    } else {
        storedCounts.reset(); // read while the batch was in flight, of the file before it
    }
    confirm(*flight.batch);
    retryDelay = firstRetryDelay;
    if (!q.hasChanges()) {
        autosaveTimer.stop();
    } else if (autosaveEnabled) {
        scheduleAutosave(autosaveDelay); // changed since the hand-over
    }
    lossReported = false;
    if (std::exchange(lastSaveFailed, false)) {
        Q_EMIT q.saveRecovered();
    }
    return true;
}

namespace {

const Feed& recordOf(const Feed& feed)
{
    return feed;
}

const Post& recordOf(const WriteBatch::PostUpdate& update)
{
    return update.post;
}

} // namespace

template <typename Record, typename Snapshot, typename UpdateValue>
void ModelContext::Private::confirm(RecordSet<Record, Snapshot>& set,
                                    const std::vector<WriteBatch::Entry<QUuid>>& deletions,
                                    const std::vector<WriteBatch::Entry<UpdateValue>>& updates,
                                    const std::vector<WriteBatch::Entry<Record>>& inserts)
{
    auto& pending = set.pending;
    std::vector<QUuid> touched;
    touched.reserve(deletions.size() + updates.size() + inserts.size());
    for (const auto& entry : deletions) {
        const QUuid& id = entry.value;
        touched.push_back(id);
        if (pending.deletions.erase(id) > 0) {
            set.identity.erase(id);
        } else if (const auto record = set.identity.find(id)) {
            // Taken back while in flight: the record lives on, its row is gone; it goes in again.
            set.identity.erase(id);
            pending.updates.erase(id);
            pending.insertedIDs.insert(id);
            pending.inserts.push_back(record);
            touch(set, id);
        }
    }
    for (const auto& entry : updates) {
        const Record& written = recordOf(entry.value);
        touched.push_back(written.id);
        if (pending.generationOf(written.id) == entry.generation) {
            pending.updates.erase(written.id);
            continue;
        }
        // Changed after the hand-over: still to save, from what this batch wrote.
        if (const auto it = pending.updates.find(written.id); it != pending.updates.end()) {
            it->second.stored = snapshotOf(written);
            it->second.parts = partsChanged(written, *it->second.record);
            if (it->second.parts == 0) {
                pending.updates.erase(it); // changed back to what was written
            }
        } else if (const auto deleted = pending.deletions.find(written.id);
                   deleted != pending.deletions.end()) {
            deleted->second = snapshotOf(written);
        }
    }
    if (!inserts.empty()) {
        std::unordered_map<QUuid, const WriteBatch::Entry<Record>*, UuidHash> written;
        written.reserve(inserts.size());
        for (const auto& entry : inserts) {
            written.emplace(entry.value.id, &entry);
            touched.push_back(entry.value.id);
        }
        std::erase_if(pending.inserts, [&](const std::shared_ptr<Record>& record) {
            const auto it = written.find(record->id);
            if (it == written.end()) {
                return false; // inserted after the hand-over
            }
            const WriteBatch::Entry<Record>& entry = *it->second;
            written.erase(it);
            pending.insertedIDs.erase(record->id);
            set.identity.add(record);
            if (pending.generationOf(record->id) != entry.generation) {
                // Changed after the hand-over: now a stored record with an update.
                if (const std::uint8_t parts = partsChanged(entry.value, *record); parts != 0) {
                    pending.updates.insert_or_assign(
                        record->id,
                        typename PendingChanges<Record, Snapshot>::Update{
                            .record = record, .stored = snapshotOf(entry.value), .parts = parts});
                }
            }
            return true;
        });
        // Removed after the hand-over: its row is in the file now, so it goes out again.
        for (const auto& [id, entry] : written) {
            pending.deletions.try_emplace(id, snapshotOf(entry->value));
        }
    }
    for (const QUuid& id : touched) {
        if (!pending.isInserted(id) && !pending.updates.contains(id) &&
            !pending.deletions.contains(id)) {
            pending.generations.erase(id);
        }
    }
}

void ModelContext::Private::confirm(const WriteBatch& batch)
{
    confirm(feeds, batch.feedDeletions, batch.feedUpdates, batch.feedInserts);
    confirm(posts, batch.postDeletions, batch.postUpdates, batch.postInserts);
    // Marks made after the hand-over came after the batch's.
    feedReadChanges.erase(feedReadChanges.begin(),
                          feedReadChanges.begin() +
                              static_cast<std::ptrdiff_t>(batch.feedReadChanges.size()));
    for (const auto& entry : batch.contents) {
        if (const auto it = pendingContent.find(entry.value.postID);
            it != pendingContent.end() && it->second.generation == entry.generation) {
            pendingContent.erase(it);
        }
    }
    if (batch.folders && foldersGeneration == batch.foldersGeneration) {
        foldersUnsaved = false;
    }
}

ModelContext::ModelContext(Store& store)
    : d(std::make_unique<Private>(*this, *store.d))
{
    d->retryDelay = firstRetryDelay;
    d->announceTimer.setSingleShot(true);
    d->announceTimer.setInterval(0);
    connect(&d->announceTimer, &QTimer::timeout, this, [this] { announceChanges(); });
    d->autosaveTimer.setSingleShot(true);
    connect(&d->autosaveTimer, &QTimer::timeout, this, [this] { saveInBackground(); });
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { saveBeforeQuitting(); });
    }
}

ModelContext::~ModelContext()
{
    saveBeforeQuitting();
    d->settle(); // the writer's result names this context: it must not outlive it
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
    d->pendingContent.insert_or_assign(postID,
                                       Private::PendingContent{.content = std::move(content),
                                                               .digest = std::move(digest),
                                                               .generation = ++d->lastGeneration});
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
    // A batch in flight goes in first: batches commit in the order they were handed over.
    bool succeeded = d->settle();
    d->handOverAgain = false;
    if (hasChanges()) {
        d->handOver();
        succeeded = d->settle();
    }
    announceChanges();
    return succeeded;
}

void ModelContext::saveInBackground()
{
    if (d->inFlight) {
        // One batch at a time: the next follows this one's confirmation.
        d->handOverAgain = true;
    } else if (hasChanges()) {
        d->handOver();
        if (!d->store.writer) {
            d->settle(); // written already: its result is taken in at once
        }
    }
    announceChanges(); // as save(): live queries are current when it returns
}

bool ModelContext::isSaving() const
{
    return d->inFlight.has_value();
}

bool ModelContext::hasChanges() const
{
    // A batch in flight counts: its result may leave changes again (a deletion taken back while it
    // was written brings the row back only with the next batch).
    return d->inFlight.has_value() || !d->feeds.pending.isEmpty() || !d->posts.pending.isEmpty() ||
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
