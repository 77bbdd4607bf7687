#pragma once

// A sync server's bookkeeping in the store: which feed is which of the server's, and the outbox
// of read and starred changes the server has not learnt yet. The store itself writes it, in
// the same transaction as each change of a server post's read state (the post's entryKey names
// its article: "ttrss:<id>"); this class reads it and drops what was sent. Never touches the
// network.

#include "model/Store.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <set>
#include <vector>

namespace tramlo::model {

struct OutboxEntry
{
    std::int64_t sequence = 0; // the order the changes were made in
    std::int64_t articleID = 0;
    QString field; // "read" or "starred"
    bool value = false;
};

class SyncLedger
{
public:
    explicit SyncLedger(Store& store);

    // The entryKey of the post for a server's article.
    static QString entryKeyFor(std::int64_t articleID);

    std::vector<OutboxEntry> outbox(); // oldest first
    std::int64_t lastOutboxSequence(); // 0 when the outbox was always empty
    std::set<std::int64_t> articlesInOutbox();
    // Drops the changes up to and including `sequence` (sent), or after it (the sync's own
    // writes of the server's state, which the server knows). False when the store refused.
    bool removeOutboxUpTo(std::int64_t sequence);
    bool removeOutboxAfter(std::int64_t sequence);
    bool clearOutbox();

    QHash<std::int64_t, QUuid> serverFeeds(); // the server's feed id -> the feed's id
    bool setServerFeed(const QUuid& feedID, std::int64_t serverID);
    bool removeServerFeed(const QUuid& feedID);
    bool clearServerFeeds(); // signed out: the feeds become the app's own again

    // What the last sync learnt, by name; empty when never set.
    QString state(const QString& key);
    bool setState(const QString& key, const QString& value);
    bool clearState();

private:
    Store::Private& settled();
    Store& m_store;
};

} // namespace tramlo::model
