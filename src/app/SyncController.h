#pragma once

// The running app's side of the sync account: syncs at start, on "Refresh All" and on the refresh
// interval while signed in, retries an unreachable server with a growing pause, signs in and out
// for the Sync Account sheet, and keeps the manager from fetching the server's feeds itself. Says
// what is wrong through problemChanged (the window shows it as a banner); reading goes on
// meanwhile.

#include "sync/FeedApply.h"
#include "sync/ServerFeedSource.h"
#include "sync/SyncAccount.h"
#include "sync/TTRSSClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tramlo::model {
class Store;
}

namespace tramlo::sync {
class RSSManager;
}

namespace tramlo::app {

class SyncController : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncController)

public:
    SyncController(model::Store& store,
                   QNetworkAccessManager& network,
                   sync::RSSManager& manager,
                   QObject* parent = nullptr);
    ~SyncController() override;

    // Reads the saved account's password and syncs; nothing when signed out.
    void start();

    bool isSignedIn() const { return m_client != nullptr; }

    // How often a signed-in account syncs by itself: the refresh interval the person chose (an
    // hour unless set); none, the "Manually" choice, syncs only at start and on "Refresh All".
    void setInterval(std::optional<std::chrono::minutes> interval);

    std::chrono::milliseconds interval() const { return m_interval.intervalAsDuration(); }

    bool syncsByItself() const { return m_interval.isActive(); }

    std::optional<sync::SavedAccount> account() const;

    // Checks the password with the server; on success keeps the account and syncs. The error
    // text of a failure is fit for the sheet.
    QCoro::Task<sync::SyncResult<bool>> signIn(QString address, QString user, QString password);
    // The server's feeds and posts stay, as the app's own.
    QCoro::Task<> signOut();

    QCoro::Task<> syncNow();

    QString problem() const { return m_problem; }

Q_SIGNALS:
    // Empty: nothing wrong (any more).
    void problemChanged(const QString& problem);
    void syncFinished();

private:
    QCoro::Task<> startTask();
    // Feeds added or deleted in the window while signed in: the server learns of them.
    void followFeedChanges();
    QCoro::Task<> subscribeOnServer(QUuid feedID, QString address);
    QCoro::Task<> unsubscribeOnServer(QUuid feedID, sync::ServerID serverID);
    void setProblem(const QString& problem);
    void refreshClaimedFeeds();
    void startInterval();

    model::Store& m_store;
    QNetworkAccessManager& m_network;
    sync::RSSManager& m_manager;
    sync::ServerFeedSource m_source;
    sync::FeedApply m_apply;
    // Shared with the syncs and requests under way, which a sign-out must not pull it from under.
    std::shared_ptr<sync::TTRSSClient> m_client;
    QTimer m_interval;
    bool m_isManual = false;
    QTimer m_retry;
    std::chrono::seconds m_retryPause{0};
    bool m_isSyncing = false;
    bool m_isSyncAgainDue = false;
    QString m_problem;
};

} // namespace tramlo::app
