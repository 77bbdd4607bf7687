/*
 * Brings the local store and a sync server into agreement. run() sends the local outbox first,
 * stops early if the server's counters look unchanged, otherwise fetches feeds, categories and
 * articles and applies them in one stretch without a wait. The SyncLedger carries what must last
 * between runs: the outbox, the pairing of server and local feeds, and the state that tells where
 * the last sync ended. subscribe() and unsubscribe() ask the server first and change the store
 * only once it has agreed.
 */
#include "ServerSync.h"

#include "model/Store.h"
#include "model/SyncLedger.h"
#include "parsing/DescriptionText.h"
#include "sync/FeedApply.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimeZone>

#include <map>
#include <set>

namespace tramlo::sync {

Q_LOGGING_CATEGORY(logServerSync, "tramlo.sync.ServerSync")

namespace {

constexpr qint64 fullComparisonSeconds = 24 * 60 * 60;

// Carries an error over to a result of another type; the value stays default-constructed.
template <typename T, typename U>
SyncResult<T> failedLike(const SyncResult<U>& other)
{
    SyncResult<T> result;
    result.error = other.error;
    result.errorText = other.errorText;
    return result;
}

// "ttrss:42" gives 42. A key without the prefix, or with something other than a number after it,
// gives nullopt, and run() then leaves that post's read and starred marks alone.
std::optional<ServerID> articleIDOf(const QString& entryKey)
{
    if (!entryKey.startsWith(u"ttrss:")) {
        return std::nullopt;
    }
    bool isNumber = false;
    const ServerID id = entryKey.mid(6).toLongLong(&isNumber);
    return isNumber ? std::optional(id) : std::nullopt;
}

parsing::ParsedEntry entryOf(const ServerArticle& article)
{
    parsing::ParsedEntry entry;
    entry.entryKey = model::SyncLedger::entryKeyFor(article.id);
    entry.title = article.title.isEmpty() ? QStringLiteral("Untitled") : article.title;
    entry.link = article.link;
    if (!article.content.isEmpty()) {
        entry.description = parsing::htmlToPlainText(article.content);
        entry.contentHTML = article.content;
    }
    // Without a positive time the entry keeps no date, rather than one in 1970.
    if (article.updated > 0) {
        entry.pubDate = QDateTime::fromSecsSinceEpoch(article.updated, QTimeZone::utc());
    }
    entry.author = article.author;
    return entry;
}

} // namespace

QString summaryText(const SyncSummary& summary)
{
    // The number goes into each phrase first and the phrases into the sentence after: 1, 3 and 0
    // give "Synced 1 feed: 3 new posts, 0 changes sent."
    const auto plural = [](int n, const char* one, const char* many) {
        return QCoreApplication::translate("ServerSync", n == 1 ? one : many).arg(n);
    };
    return QCoreApplication::translate("ServerSync", "Synced %1: %2, %3.")
        .arg(plural(summary.feeds, "%1 feed", "%1 feeds"),
             plural(summary.newPosts, "%1 new post", "%1 new posts"),
             plural(summary.changesSent, "%1 change sent", "%1 changes sent"));
}

ServerSync::ServerSync(model::Store& store, TTRSSClient& client, FeedApply& apply)
    : m_store(store)
    , m_client(client)
    , m_apply(apply)
{}

QCoro::Task<SyncResult<SyncSummary>> ServerSync::run()
{
    model::ModelContext& context = m_store.mainContext();
    model::SyncLedger ledger(m_store);
    SyncSummary summary;

    // 1. What was changed here, oldest first; the last change of an article wins.
    context.save(); // changes still pending reach the outbox first
    const std::vector<model::OutboxEntry> outbox = ledger.outbox();
    if (!outbox.empty()) {
        // Later entries overwrite earlier ones: article 7 marked read and then unread ends as
        // isRead[7] = false and is sent once.
        std::map<ServerID, bool> isRead;
        std::map<ServerID, bool> isStarred;
        for (const model::OutboxEntry& entry : outbox) {
            (entry.field == u"starred" ? isStarred : isRead)[entry.articleID] = entry.value;
        }

        // Grouped by what they set: one request per 1000 ids of each.
        struct Batch
        {
            std::vector<ServerID> ids;
            ArticleField field;
            bool value;
        };

        // The loops below pick a batch by its position, so this order must match their indexes.
        // The server's field is Unread, hence read articles go out as false.
        std::vector<Batch> batches{{{}, ArticleField::Unread, false},
                                   {{}, ArticleField::Unread, true},
                                   {{}, ArticleField::Starred, true},
                                   {{}, ArticleField::Starred, false}};
        for (const auto& [id, value] : isRead) {
            batches[value ? 0 : 1].ids.push_back(id);
        }
        for (const auto& [id, value] : isStarred) {
            batches[value ? 2 : 3].ids.push_back(id);
        }
        for (const Batch& batch : batches) {
            if (batch.ids.empty()) {
                continue;
            }
            const SyncResult<bool> sent =
                co_await m_client.updateArticles(batch.ids, batch.field, batch.value);
            // Nothing has left the outbox yet, so the next sync also repeats the batches that did
            // get through.
            if (!sent.ok()) {
                co_return failedLike<SyncSummary>(sent); // kept for the next sync
            }
        }
        // Only up to the last entry read above: a change recorded while the requests ran has a
        // later sequence number and stays.
        ledger.removeOutboxUpTo(outbox.back().sequence);
        // Counted after merging; an article both read and starred counts as two.
        summary.changesSent = int(isRead.size() + isStarred.size());
    }

    // 2. The cheap check.
    const SyncResult<QByteArray> counters = co_await m_client.counters();
    if (!counters.ok()) {
        co_return failedLike<SyncSummary>(counters);
    }
    const QString accountKey =
        m_client.account().user + u'@' + m_client.account().baseURL.toString();
    if (ledger.state(u"account"_qs) != accountKey) {
        // Another account (or the first sync): learn everything again.
        ledger.clearState();
        ledger.clearServerFeeds();
    }
    QHash<ServerID, QUuid> mapped = ledger.serverFeeds();
    // The counters stay the same when one article is read and another marked unread elsewhere:
    // a full comparison runs at least once a day however still they look.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime lastFull =
        QDateTime::fromString(ledger.state(u"lastFullSync"_qs), Qt::ISODateWithMs);
    // A last sync in the future means the clock was set back; without that test the daily
    // comparison could be put off for a long time.
    const bool isFullDue =
        !lastFull.isValid() || lastFull.secsTo(now) > fullComparisonSeconds || lastFull > now;
    // After sending changes the stored fingerprint no longer describes the server, so the shortcut
    // is taken only when nothing was sent.
    if (!mapped.isEmpty() && summary.changesSent == 0 && !isFullDue &&
        ledger.state(u"fingerprint"_qs).toLatin1() == counters.value) {
        summary.feeds = int(mapped.size());
        co_return SyncResult<SyncSummary>{summary, std::nullopt, {}};
    }

    // 3. What there is on the server: feeds, new articles, the unread ones.
    const SyncResult<std::vector<ServerFeed>> feeds = co_await m_client.feeds();
    // An error must end the run here: taken for an empty list, it would make the clean-up below
    // remove every mapped feed. No feed or post is changed until all the answers are in.
    if (!feeds.ok()) {
        co_return failedLike<SyncSummary>(feeds);
    }
    const SyncResult<std::vector<ServerCategory>> categories = co_await m_client.categories();
    if (!categories.ok()) {
        co_return failedLike<SyncSummary>(categories);
    }
    const ServerID sinceID = ledger.state(u"lastArticleID"_qs).toLongLong();
    const SyncResult<std::vector<ServerArticle>> articles =
        co_await m_client.headlines(-4, u"all_articles"_qs, sinceID, ArticleFields::Full);
    if (!articles.ok()) {
        co_return failedLike<SyncSummary>(articles);
    }
    const SyncResult<std::vector<ServerArticle>> unread =
        co_await m_client.headlines(-4, u"unread"_qs, 0, ArticleFields::State);
    if (!unread.ok()) {
        co_return failedLike<SyncSummary>(unread);
    }
    // -1: the server's starred ("marked") articles.
    const SyncResult<std::vector<ServerArticle>> starred =
        co_await m_client.headlines(-1, u"all_articles"_qs, 0, ArticleFields::State);
    if (!starred.ok()) {
        co_return failedLike<SyncSummary>(starred);
    }

    // 4. Applied without another wait. Changes made here while the server answered are saved
    // first, so they are in the outbox and win over the server's state.
    context.save();
    // Marks where the user's changes end in the outbox. Whatever is recorded after it comes from
    // this sync and is dropped again after the save, which holds only as long as no co_await comes
    // in between.
    const std::int64_t ownWritesAfter = ledger.lastOutboxSequence();
    const std::set<std::int64_t> unsent = ledger.articlesInOutbox();

    // The server's categories are the folders, matched by title.
    QHash<QString, QUuid> folderByTitle;
    for (const model::Folder& folder : context.folders()) {
        folderByTitle.insert(folder.title, folder.id);
    }
    QHash<ServerID, QUuid> folderOf;
    for (const ServerCategory& category : categories.value) {
        // Added to the map at once, so two categories with the same title share one folder.
        if (!folderByTitle.contains(category.title)) {
            folderByTitle.insert(category.title, context.addFolder(category.title));
        }
        folderOf.insert(category.id, folderByTitle.value(category.title));
    }

    std::set<ServerID> onServer;
    for (const ServerFeed& feed : feeds.value) {
        onServer.insert(feed.id);
        model::FeedPtr local = context.feed(mapped.value(feed.id));
        // Covers a feed not mapped yet as well as one whose local record is gone.
        if (!local) {
            // A feed the app has at that address becomes the server's; else a new one.
            local = context.feedWithURL(feed.url);
            if (!local) {
                local = model::makeFeed(feed.url, feed.title.isEmpty() ? feed.url : feed.title);
                context.insert(local);
            }
            mapped.insert(feed.id, local->id);
            ledger.setServerFeed(local->id, feed.id);
        }
        const QUuid folder = folderOf.value(feed.categoryID); // null: uncategorised, top level
        const bool isRenamed = !feed.title.isEmpty() && local->title != feed.title;
        // Updated only when something differs; an empty title from the server never replaces the
        // local one.
        if (isRenamed || local->folderID != folder) {
            context.update(local, [&](model::Feed& record) {
                if (isRenamed) {
                    record.title = feed.title;
                }
                record.folderID = folder;
            });
        }
    }
    for (auto it = mapped.begin(); it != mapped.end();) {
        if (onServer.count(it.key()) != 0) {
            ++it;
            continue;
        }
        // Gone from the server (deleted there, or through another app): gone here.
        if (const model::FeedPtr local = context.feed(it.value())) {
            // The posts go before their feed, while they can still be listed by its id.
            for (const model::PostPtr& post : context.fetchPosts(local->id)) {
                context.remove(post);
            }
            context.remove(local);
        }
        ledger.removeServerFeed(it.value());
        it = mapped.erase(it);
    }

    // Points into articles, which stays unchanged until the coroutine ends.
    std::map<ServerID, std::vector<const ServerArticle*>> byFeed;
    // Starts at the old mark, so an answer without articles keeps it: from 120, articles 121 and
    // 125 give 125, none gives 120.
    ServerID newest = sinceID;
    for (const ServerArticle& article : articles.value) {
        byFeed[article.feedID].push_back(&article);
        newest = std::max(newest, article.id);
    }
    for (const auto& [serverFeedID, feedArticles] : byFeed) {
        const QUuid localID = mapped.value(serverFeedID);
        const model::FeedPtr local = context.feed(localID);
        if (!local) {
            continue;
        }
        FetchedFeed fetched;
        fetched.outcome = FetchedFeed::Outcome::Document;
        fetched.document.isFeed = true;
        fetched.document.feedTitle = local->title;
        // Only the new articles: a partial document, which removes none of the stored posts.
        fetched.document.isDamaged = true;
        for (const ServerArticle* article : feedArticles) {
            fetched.document.entries.push_back(entryOf(*article));
        }
        // The difference in stored posts counts what was really added; an entry that only matches
        // a stored post adds nothing.
        const auto before = context.fetchPosts(localID).size();
        m_apply.apply(context, localID, fetched, now);
        summary.newPosts += int(context.fetchPosts(localID).size() - before);
    }
    m_apply.flush();

    std::set<ServerID> unreadIDs;
    for (const ServerArticle& article : unread.value) {
        unreadIDs.insert(article.id);
    }
    std::set<ServerID> starredIDs;
    for (const ServerArticle& article : starred.value) {
        starredIDs.insert(article.id);
    }
    for (const QUuid& localID : mapped) {
        for (const model::PostPtr& post : context.fetchPosts(localID)) {
            const std::optional<ServerID> id = articleIDOf(post->entryKey);
            // A change made here and not yet sent wins; the next sync sends it.
            if (!id || unsent.count(*id) != 0) {
                continue;
            }
            // The server lists only unread articles, so absence means read. If 42 is missing from
            // unreadIDs but present in starredIDs, its post becomes read and starred.
            const bool isRead = unreadIDs.count(*id) == 0;
            if (post->isRead != isRead) {
                context.setRead(post, isRead);
            }
            const bool isStarred = starredIDs.count(*id) != 0;
            if (post->isStarred != isStarred) {
                context.setStarred(post, isStarred);
            }
        }
    }
    // On failure the state below stays as it was, so the next sync asks for the same articles
    // again.
    if (!context.save()) {
        co_return failedLike<SyncSummary>(SyncResult<bool>{
            false, SyncError::Refused, QStringLiteral("The synced posts could not be saved.")});
    }
    // The server's own state, written here: nothing to send back.
    ledger.removeOutboxAfter(ownWritesAfter);

    ledger.setState(u"account"_qs, accountKey);
    // These counters were read before the articles. If the server changed in between, the next
    // comparison differs and a full sync follows.
    ledger.setState(u"fingerprint"_qs, QString::fromLatin1(counters.value));
    ledger.setState(u"lastArticleID"_qs, QString::number(newest));
    // The early return above does not write this, so quiet syncs never postpone the daily
    // comparison.
    ledger.setState(u"lastFullSync"_qs, now.toString(Qt::ISODateWithMs));
    summary.feeds = int(mapped.size());
    qCDebug(logServerSync) << summaryText(summary);
    co_return SyncResult<SyncSummary>{summary, std::nullopt, {}};
}

QCoro::Task<SyncResult<model::FeedPtr>> ServerSync::subscribe(QString address)
{
    const SyncResult<ServerID> subscribed = co_await m_client.subscribe(address);
    if (!subscribed.ok()) {
        co_return failedLike<model::FeedPtr>(subscribed);
    }
    model::ModelContext& context = m_store.mainContext();
    model::SyncLedger ledger(m_store);
    const QHash<ServerID, QUuid> mapped = ledger.serverFeeds();
    // Looks for the feed by the server's id, then by address, and only then makes one. A new feed
    // is titled with its address until run() brings the server's title.
    model::FeedPtr feed = context.feed(mapped.value(subscribed.value));
    if (!feed) {
        feed = context.feedWithURL(address);
    }
    if (!feed) {
        feed = model::makeFeed(address, address);
        context.insert(feed);
    }
    // Paired right away, so the next run() recognises the feed by its server id.
    ledger.setServerFeed(feed->id, subscribed.value);
    context.saveInBackground();
    co_return SyncResult<model::FeedPtr>{feed, std::nullopt, {}};
}

QCoro::Task<SyncResult<bool>> ServerSync::unsubscribe(QUuid feedID)
{
    model::SyncLedger ledger(m_store);
    const QHash<ServerID, QUuid> mapped = ledger.serverFeeds();
    // 0 stands for a feed the server does not have; such a feed is removed locally without a
    // request.
    const ServerID serverID = mapped.key(feedID, 0);
    if (serverID != 0) {
        const SyncResult<bool> removed = co_await m_client.unsubscribe(serverID);
        // The local feed stays when the server refuses. Removed here alone, it would come back
        // with the next full sync.
        if (!removed.ok()) {
            co_return removed;
        }
    }
    model::ModelContext& context = m_store.mainContext();
    if (const model::FeedPtr feed = context.feed(feedID)) {
        for (const model::PostPtr& post : context.fetchPosts(feedID)) {
            context.remove(post);
        }
        context.remove(feed);
    }
    ledger.removeServerFeed(feedID);
    context.saveInBackground();
    co_return SyncResult<bool>{true, std::nullopt, {}};
}

// Feeds and posts stay in the store; changes not yet sent are dropped. With the account state
// cleared, the next run() starts as a first sync.
void ServerSync::forgetServer(model::Store& store)
{
    model::SyncLedger ledger(store);
    ledger.clearServerFeeds();
    ledger.clearOutbox();
    ledger.clearState();
}

} // namespace tramlo::sync
