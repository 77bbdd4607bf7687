#include "ServerSync.h"

#include "model/Store.h"
#include "model/SyncLedger.h"
#include "parsing/DescriptionText.h"
#include "sync/FeedApply.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTimeZone>

#include <map>
#include <set>

namespace tramlo::sync {

Q_LOGGING_CATEGORY(logServerSync, "tramlo.sync.ServerSync")

namespace {

// What the last sync learnt, beside the account: the counters' fingerprint and the newest
// article id seen.
QSettings syncState()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return QSettings(folder + u"/sync.ini"_qs, QSettings::IniFormat);
}

template <typename T, typename U>
SyncResult<T> failedLike(const SyncResult<U>& other)
{
    SyncResult<T> result;
    result.error = other.error;
    result.errorText = other.errorText;
    return result;
}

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
    if (article.updated > 0) {
        entry.pubDate = QDateTime::fromSecsSinceEpoch(article.updated, QTimeZone::utc());
    }
    entry.author = article.author;
    return entry;
}

} // namespace

QString summaryText(const SyncSummary& summary)
{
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
        std::map<ServerID, bool> isRead;
        for (const model::OutboxEntry& entry : outbox) {
            if (entry.field == u"read") {
                isRead[entry.articleID] = entry.value;
            }
        }
        std::vector<ServerID> read;
        std::vector<ServerID> unread;
        for (const auto& [id, value] : isRead) {
            (value ? read : unread).push_back(id);
        }
        for (auto* ids : {&read, &unread}) {
            if (ids->empty()) {
                continue;
            }
            const SyncResult<bool> sent =
                co_await m_client.updateArticles(*ids, ArticleField::Unread, ids == &unread);
            if (!sent.ok()) {
                co_return failedLike<SyncSummary>(sent); // kept for the next sync
            }
        }
        ledger.removeOutboxUpTo(outbox.back().sequence);
        summary.changesSent = int(isRead.size());
    }

    // 2. The cheap check.
    const SyncResult<QByteArray> counters = co_await m_client.counters();
    if (!counters.ok()) {
        co_return failedLike<SyncSummary>(counters);
    }
    QHash<ServerID, QUuid> mapped = ledger.serverFeeds();
    QSettings state = syncState();
    const QString accountKey =
        m_client.account().user + u'@' + m_client.account().baseURL.toString();
    if (state.value(u"state/account"_qs).toString() != accountKey) {
        state.remove(u"state"_qs); // another account: learn everything again
    }
    if (!mapped.isEmpty() && summary.changesSent == 0 &&
        state.value(u"state/fingerprint"_qs).toByteArray() == counters.value) {
        summary.feeds = int(mapped.size());
        co_return SyncResult<SyncSummary>{summary, std::nullopt, {}};
    }

    // 3. What there is on the server: feeds, new articles, the unread ones.
    const SyncResult<std::vector<ServerFeed>> feeds = co_await m_client.feeds();
    if (!feeds.ok()) {
        co_return failedLike<SyncSummary>(feeds);
    }
    const ServerID sinceID = state.value(u"state/lastArticleID"_qs).toLongLong();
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

    // 4. Applied without another wait. Changes made here while the server answered are saved
    // first, so they are in the outbox and win over the server's state.
    context.save();
    const std::int64_t ownWritesAfter = ledger.lastOutboxSequence();
    const std::set<std::int64_t> unsent = ledger.articlesInOutbox();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    std::set<ServerID> onServer;
    for (const ServerFeed& feed : feeds.value) {
        onServer.insert(feed.id);
        if (mapped.contains(feed.id) && context.feed(mapped.value(feed.id))) {
            const model::FeedPtr local = context.feed(mapped.value(feed.id));
            if (local->title != feed.title && !feed.title.isEmpty()) {
                context.update(local, [&](model::Feed& record) { record.title = feed.title; });
            }
            continue;
        }
        // A feed the app has at that address becomes the server's; else a new one.
        model::FeedPtr local = context.feedWithURL(feed.url);
        if (!local) {
            local = model::makeFeed(feed.url, feed.title.isEmpty() ? feed.url : feed.title);
            context.insert(local);
        }
        mapped.insert(feed.id, local->id);
        ledger.setServerFeed(local->id, feed.id);
    }
    for (auto it = mapped.begin(); it != mapped.end();) {
        if (onServer.count(it.key()) != 0) {
            ++it;
            continue;
        }
        // Gone from the server (deleted there, or through another app): gone here.
        if (const model::FeedPtr local = context.feed(it.value())) {
            for (const model::PostPtr& post : context.fetchPosts(local->id)) {
                context.remove(post);
            }
            context.remove(local);
        }
        ledger.removeServerFeed(it.value());
        it = mapped.erase(it);
    }

    std::map<ServerID, std::vector<const ServerArticle*>> byFeed;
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
        const auto before = context.fetchPosts(localID).size();
        m_apply.apply(context, localID, fetched, now);
        summary.newPosts += int(context.fetchPosts(localID).size() - before);
    }
    m_apply.flush();

    std::set<ServerID> unreadIDs;
    for (const ServerArticle& article : unread.value) {
        unreadIDs.insert(article.id);
    }
    for (const QUuid& localID : mapped) {
        for (const model::PostPtr& post : context.fetchPosts(localID)) {
            const std::optional<ServerID> id = articleIDOf(post->entryKey);
            if (!id || unsent.count(*id) != 0) {
                continue;
            }
            const bool isRead = unreadIDs.count(*id) == 0;
            if (post->isRead != isRead) {
                context.setRead(post, isRead);
            }
        }
    }
    if (!context.save()) {
        co_return failedLike<SyncSummary>(SyncResult<bool>{
            false, SyncError::Refused, QStringLiteral("The synced posts could not be saved.")});
    }
    // The server's own state, written here: nothing to send back.
    ledger.removeOutboxAfter(ownWritesAfter);

    state.setValue(u"state/account"_qs, accountKey);
    state.setValue(u"state/fingerprint"_qs, counters.value);
    state.setValue(u"state/lastArticleID"_qs, static_cast<qlonglong>(newest));
    state.sync();
    summary.feeds = int(mapped.size());
    qCDebug(logServerSync) << summaryText(summary);
    co_return SyncResult<SyncSummary>{summary, std::nullopt, {}};
}

void ServerSync::forgetServer(model::Store& store)
{
    model::SyncLedger ledger(store);
    ledger.clearServerFeeds();
    ledger.clearOutbox();
    QSettings state = syncState();
    state.remove(u"state"_qs);
    state.sync();
}

} // namespace tramlo::sync
