/*
 * Keeps the store in step with the sync server while the app runs. A client exists only while
 * signed in: start() builds it from the saved account and signIn() from a checked password, and
 * without one the timers and feed changes have no effect. Both timers lead to syncNow(), which
 * runs one sync at a time, while feeds added or deleted locally are passed on by tasks of their
 * own. A task that uses members after a wait first tests that this object still exists.
 */
#include "SyncController.h"

#include "model/Changes.h"
#include "model/Store.h"
#include "model/SyncLedger.h"
#include "sync/RSSManager.h"
#include "sync/ServerSync.h"

#include <QLoggingCategory>

namespace tramlo::app {

Q_LOGGING_CATEGORY(logSyncController, "tramlo.app.SyncController")

namespace {

// The pause doubles with each network failure in a row: 30 s, 60, 120, 240, 480, 960, then 1800,
// where the doubling to 1920 is cut off. A successful sync resets it.
constexpr std::chrono::seconds firstRetryPause{30};
constexpr std::chrono::seconds longestRetryPause{30 * 60};

const char* const unreachableText = "Can't reach the sync server; your changes will be sent later.";

} // namespace

SyncController::SyncController(model::Store& store,
                               QNetworkAccessManager& network,
                               sync::RSSManager& manager,
                               QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_network(network)
    , m_manager(manager)
{
    m_manager.addSource(m_source);
    m_interval.setInterval(std::chrono::hours(1));
    connect(&m_interval, &QTimer::timeout, this, [this] { syncNow(); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { syncNow(); });
    // Done before start(), so feeds the ledger names from an earlier run are in the source even
    // when no password is found.
    refreshClaimedFeeds();
    connect(&m_store.mainContext(),
            &model::ModelContext::feedsChanged,
            this,
            &SyncController::followFeedChanges);
}

SyncController::~SyncController() = default;

void SyncController::setInterval(std::optional<std::chrono::minutes> interval)
{
    // No interval means syncing by hand: the interval timer stops, but the retry after a network
    // failure still runs.
    m_isManual = !interval;
    if (interval) {
        m_interval.setInterval(*interval);
    }
    if (m_client) {
        startInterval();
    }
}

void SyncController::startInterval()
{
    if (m_isManual) {
        m_interval.stop();
    } else {
        m_interval.start();
    }
}

void SyncController::followFeedChanges()
{
    if (!m_client) {
        return;
    }
    model::ModelContext& context = m_store.mainContext();
    const QHash<sync::ServerID, QUuid> mapped = model::SyncLedger(m_store).serverFeeds();
    for (const model::RecordChange& change : context.announcedFeedChanges().changes()) {
        // A reverse lookup, from the app's id to the server's; 0 stands for a feed the ledger does
        // not name.
        const sync::ServerID serverID = mapped.key(change.id, 0);
        if (change.kind == model::ChangeKind::Removed && serverID != 0) {
            unsubscribeOnServer(change.id, serverID);
        } else if (change.kind == model::ChangeKind::Inserted && serverID == 0) {
            // Not one the sync brought (those are named the server's as they are stored).
            if (const model::FeedPtr feed = context.feed(change.id)) {
                subscribeOnServer(feed->id, feed->url);
            }
        }
    }
}

QCoro::Task<> SyncController::subscribeOnServer(QUuid feedID, QString address)
{
    QPointer<SyncController> self(this);
    // Holds the client through the request, as signOut() may reset the member meanwhile.
    const std::shared_ptr<sync::TTRSSClient> client = m_client;
    const sync::SyncResult<sync::ServerID> subscribed = co_await client->subscribe(address);
    if (!self) {
        co_return;
    }
    if (!subscribed.ok()) {
        setProblem(tr("The sync server didn't take %1: %2").arg(address, subscribed.errorText));
        co_return;
    }
    model::SyncLedger(m_store).setServerFeed(feedID, subscribed.value);
    refreshClaimedFeeds();
}

QCoro::Task<> SyncController::unsubscribeOnServer(QUuid feedID, sync::ServerID serverID)
{
    QPointer<SyncController> self(this);
    const std::shared_ptr<sync::TTRSSClient> client = m_client;
    const sync::SyncResult<bool> removed = co_await client->unsubscribe(serverID);
    if (!self) {
        co_return;
    }
    if (!removed.ok()) {
        setProblem(tr("The sync server still has a deleted feed: %1").arg(removed.errorText));
        co_return;
    }
    // Only after the server agreed: a failed request leaves the ledger still naming the feed.
    model::SyncLedger(m_store).removeServerFeed(feedID);
    refreshClaimedFeeds();
}

std::optional<sync::SavedAccount> SyncController::account() const
{
    return sync::savedAccount();
}

void SyncController::start()
{
    startTask();
}

QCoro::Task<> SyncController::startTask()
{
    const std::optional<sync::SavedAccount> saved = sync::savedAccount();
    if (!saved) {
        co_return;
    }
    QPointer<SyncController> self(this);
    const sync::PasswordResult password = co_await sync::readPassword(*saved);
    if (!self) {
        co_return;
    }
    if (!password.isFound) {
        setProblem(tr("The sync password isn't in the desktop's keyring: sign in again in "
                      "File \u25b8 Sync Account\u2026"));
        co_return;
    }
    m_client = std::make_shared<sync::TTRSSClient>(
        m_network, sync::TTRSSAccount{QUrl(saved->address), saved->user, password.password});
    startInterval();
    co_await syncNow();
}

QCoro::Task<sync::SyncResult<bool>>
SyncController::signIn(QString address, QString user, QString password)
{
    if (!sync::apiAddress(address).isValid()) {
        co_return sync::SyncResult<bool>{
            false, sync::SyncError::Network, tr("That is not a web address.")};
    }
    QPointer<SyncController> self(this);
    // Kept local until the server accepts it, so a failed sign-in leaves the present client and
    // account as they were.
    auto client = std::make_shared<sync::TTRSSClient>(
        m_network, sync::TTRSSAccount{QUrl(address), user, password});
    const sync::SyncResult<bool> checked = co_await client->signIn();
    if (!self || !checked.ok()) {
        co_return checked;
    }
    const sync::SavedAccount saved{address, user};
    const sync::PasswordResult stored = co_await sync::writePassword(saved, password);
    if (!self) {
        co_return checked;
    }
    sync::saveAccount(saved);
    m_client = std::move(client);
    startInterval();
    if (stored.isServiceMissing) {
        setProblem(tr("%1: the sync password is kept only until Tramlo Feed quits.")
                       .arg(stored.errorText));
    }
    syncNow();
    co_return checked;
}

QCoro::Task<> SyncController::signOut()
{
    const std::optional<sync::SavedAccount> saved = sync::savedAccount();
    // First, so that a sync in progress sees the change when it resumes and no new one starts. All
    // work on members is done before the wait for the password's deletion, which this object may
    // not outlive.
    m_client.reset();
    m_interval.stop();
    m_retry.stop();
    sync::ServerSync::forgetServer(m_store);
    refreshClaimedFeeds();
    setProblem({});
    if (saved) {
        sync::forgetAccount();
        co_await sync::deletePassword(*saved);
    }
}

QCoro::Task<> SyncController::syncNow()
{
    if (!m_client) {
        co_return;
    }
    // Two runs at once would share m_apply and the store. However many requests come in during a
    // round, they add at most one more.
    if (m_isSyncing) {
        m_isSyncAgainDue = true; // asked while one runs: once more after it
        co_return;
    }
    m_isSyncing = true;
    QPointer<SyncController> self(this);
    do {
        // Cleared before the run rather than after it, or a request made during the run would be
        // wiped out.
        m_isSyncAgainDue = false;
        const std::shared_ptr<sync::TTRSSClient> client = m_client;
        sync::ServerSync serverSync(m_store, *client, m_apply);
        const sync::SyncResult<sync::SyncSummary> result = co_await serverSync.run();
        if (!self) {
            co_return;
        }
        // Compared with the copy taken above: the result belongs to a client no longer in use, so
        // neither the problem text nor the retry pause is touched.
        if (client != m_client) {
            break; // signed out, or in again as someone else, meanwhile
        }
        if (result.ok()) {
            m_retryPause = std::chrono::seconds(0);
            setProblem({});
            qCDebug(logSyncController) << sync::summaryText(result.value);
        } else if (result.error == sync::SyncError::Network) {
            // Local reading goes on; the outbox waits in the store.
            m_retryPause = std::min(longestRetryPause,
                                    m_retryPause.count() == 0 ? firstRetryPause : m_retryPause * 2);
            m_retry.start(m_retryPause);
            setProblem(tr(unreachableText));
            break;
        } else {
            // No retry is armed for errors other than network ones; the next interval or request
            // tries again.
            setProblem(result.errorText);
            break;
        }
        refreshClaimedFeeds();
    } while (m_isSyncAgainDue && m_client);
    m_isSyncing = false;
    if (!m_client) {
        // Signed out while it ran: what it wrote since is forgotten too.
        sync::ServerSync::forgetServer(m_store);
        refreshClaimedFeeds();
    }
    // Emitted after failures too, but not for a call that returned early.
    Q_EMIT syncFinished();
}

void SyncController::setProblem(const QString& problem)
{
    // An unchanged text is not announced again; an empty one means the problem is over.
    if (problem == m_problem) {
        return;
    }
    m_problem = problem;
    Q_EMIT problemChanged(problem);
}

void SyncController::refreshClaimedFeeds()
{
    QSet<QUuid> feeds;
    // Iterating a QHash yields its values, here the app's own feed ids and not the server's.
    for (const QUuid& id : model::SyncLedger(m_store).serverFeeds()) {
        feeds.insert(id);
    }
    m_source.setFeeds(std::move(feeds));
}

} // namespace tramlo::app
