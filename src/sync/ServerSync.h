#pragma once

// One sync with a Tiny Tiny RSS server: sends the outbox of read and starred changes (batched),
// asks the server's counters whether anything changed, and when something did, makes the
// server's feeds the app's feeds (its categories their folders) and brings in new articles
// (since the newest one known) through the one apply step, then the read and starred state of
// every post from the server's full sets of unread and starred ids. A change still in the outbox
// is never undone by the server's older state. Keeps what it could not send for the next sync.

#include "model/Feed.h"
#include "sync/TTRSSClient.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

namespace tramlo::model {
class Store;
}

namespace tramlo::sync {

class FeedApply;

struct SyncSummary
{
    int feeds = 0;
    int newPosts = 0;
    int changesSent = 0;
};

// "Synced 42 feeds: 130 new posts, 12 changes sent."
QString summaryText(const SyncSummary& summary);

class ServerSync
{
public:
    ServerSync(model::Store& store, TTRSSClient& client, FeedApply& apply);
    Q_DISABLE_COPY_MOVE(ServerSync)

    QCoro::Task<SyncResult<SyncSummary>> run();

    // On the server first, then here: a new feed is stored at once (its posts come with the syncs
    // after the server fetched it); a deleted one goes with its posts. The error text is the
    // server's answer as a sentence.
    QCoro::Task<SyncResult<model::FeedPtr>> subscribe(QString address);
    QCoro::Task<SyncResult<bool>> unsubscribe(QUuid feedID);

    // Signing out: the server's feeds become the app's own, fetched by the app again; unsent
    // changes are dropped with the account.
    static void forgetServer(model::Store& store);

private:
    model::Store& m_store;
    TTRSSClient& m_client;
    FeedApply& m_apply;
};

} // namespace tramlo::sync
