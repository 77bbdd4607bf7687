/*
 * Reads and edits the sync tables Outbox, SyncFeed and SyncState. Each method that touches them
 * first calls settled(), so that changes handed over earlier are in the file. Reads then prepare a
 * statement on the store's reading connection, while writes go through run(), which posts a job to
 * the writer thread and blocks until it has finished. In memory there is no writer, and the same
 * statement runs directly on the one connection.
 */
#include "SyncLedger.h"

#include "ContextPrivate.h"
#include "StorePrivate.h"

#include <sqlite3.h>

#include <future>
#include <tuple>
#include <type_traits>

namespace tramlo::model {

namespace {

// Runs one statement with up to two bound values to its end on `db`; true on success.
template <typename... Values>
bool runOn(SQLiteDatabase& db,
           Store::Private& store,
           SQLText sql,
           const std::tuple<Values...>& bind)
{
    SQLiteStatement statement;
    if (statement.prepare(db, sql) != SQLITE_OK) {
        qCWarning(lcStore) << "sync ledger:" << db.errorMessage();
        return false;
    }
    std::apply(
        [&](const auto&... value) {
            // With no values to bind the fold below expands to nothing, which leaves index unused.
            [[maybe_unused]] int index = 0;
            (
                [&] {
                    // SQLite numbers parameters from 1, so the increment comes before the bind: a
                    // feed id and a server id go to ?1 and ?2. Whatever is not a QString is bound
                    // as a 64-bit integer.
                    ++index;
                    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
                        statement.bindText(index, value);
                    } else {
                        statement.bindInt64(index, value);
                    }
                }(),
                ...);
        },
        bind);
    // One step is enough, because the statements passed here return no rows: unless it reports an
    // error, the statement has run to its end.
    if (statement.step() == SQLiteStatement::Step::Error) {
        store.noteDamage(db.extendedErrorCode(), db.errorMessage());
        qCWarning(lcStore) << "sync ledger:" << db.errorMessage();
        return false;
    }
    return true;
}

// A write goes through the writer, after every batch handed over before it, and is waited for:
// the sync's steps depend on it.
template <typename... Values>
bool run(Store::Private& store, SQLText sql, Values... values)
{
    if (store.isDamaged) {
        return false;
    }
    const std::tuple<Values...> bind(std::move(values)...);
    if (!store.writer) {
        return runOn(store.db, store, sql, bind);
    }
    std::promise<bool> done;
    std::future<bool> written = done.get_future();
    // Capturing by reference works only because get() below keeps this frame alive until the job
    // has set its value. The job must therefore set it on every path, also when the writer's
    // connection did not open. Calling this from the writer thread would wait forever, as the job
    // could not start.
    store.writer->post([&](WriterConnection& writer) {
        done.set_value(writer.openResult == SQLITE_OK && runOn(writer.db, store, sql, bind));
    });
    return written.get();
}

} // namespace

SyncLedger::SyncLedger(Store& store)
    : m_store(store)
{}

Store::Private& SyncLedger::settled()
{
    // What the ledger reads and writes follows the changes handed over before it (the outbox is
    // filled in their transactions): a batch still in flight goes in first, and the reading
    // connection then sees it.
    m_store.mainContext().d->settle();
    return *m_store.d;
}

QString SyncLedger::entryKeyFor(std::int64_t articleID)
{
    return QStringLiteral("ttrss:%1").arg(articleID);
}

// A statement that cannot be prepared gives an empty list, just as an empty outbox does.
std::vector<OutboxEntry> SyncLedger::outbox()
{
    std::vector<OutboxEntry> entries;
    SQLiteStatement statement;
    if (statement.prepare(
            settled().db,
            "SELECT sequence, articleID, field, value FROM Outbox ORDER BY sequence") !=
        SQLITE_OK) {
        return entries;
    }
    while (statement.step() == SQLiteStatement::Step::Row) {
        entries.push_back({statement.columnInt64(0),
                           statement.columnInt64(1),
                           statement.columnText(2),
                           statement.columnInt64(3) != 0});
    }
    return entries;
}

// When rows 5 to 7 were sent and removed, sqlite_sequence still holds 7 while max(sequence) is
// NULL, and the result is 7. Both parts are coalesced to 0 because SQLite's two-argument max gives
// NULL as soon as one argument is NULL.
std::int64_t SyncLedger::lastOutboxSequence()
{
    SQLiteStatement statement;
    // The highest sequence ever given, also after the rows were removed.
    if (statement.prepare(settled().db,
                          "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = "
                          "'Outbox'), 0), coalesce((SELECT max(sequence) FROM Outbox), 0))") !=
            SQLITE_OK ||
        statement.step() != SQLiteStatement::Step::Row) {
        return 0;
    }
    return statement.columnInt64(0);
}

// An article with both a read and a starred change waiting appears once.
std::set<std::int64_t> SyncLedger::articlesInOutbox()
{
    std::set<std::int64_t> ids;
    SQLiteStatement statement;
    if (statement.prepare(settled().db, "SELECT DISTINCT articleID FROM Outbox") != SQLITE_OK) {
        return ids;
    }
    while (statement.step() == SQLiteStatement::Step::Row) {
        ids.insert(statement.columnInt64(0));
    }
    return ids;
}

// With sequences 3, 4 and 5 in the outbox, passing 4 leaves only 5.
bool SyncLedger::removeOutboxUpTo(std::int64_t sequence)
{
    return run(settled(), "DELETE FROM Outbox WHERE sequence <= ?1", sequence);
}

// The complement of removeOutboxUpTo: with 3, 4 and 5 in the outbox, passing 4 leaves 3 and 4. The
// mark itself stays, so a value lastOutboxSequence() gave earlier drops just what was added since.
bool SyncLedger::removeOutboxAfter(std::int64_t sequence)
{
    return run(settled(), "DELETE FROM Outbox WHERE sequence > ?1", sequence);
}

bool SyncLedger::clearOutbox()
{
    return run(settled(), "DELETE FROM Outbox");
}

QHash<std::int64_t, QUuid> SyncLedger::serverFeeds()
{
    QHash<std::int64_t, QUuid> feeds;
    SQLiteStatement statement;
    if (statement.prepare(settled().db, "SELECT serverID, feedID FROM SyncFeed") != SQLITE_OK) {
        return feeds;
    }
    while (statement.step() == SQLiteStatement::Step::Row) {
        feeds.insert(statement.columnInt64(0), QUuid::fromString(statement.columnText(1)));
    }
    return feeds;
}

// A feed has one row: setting server id 7 and later 9 for the same feed leaves 9.
bool SyncLedger::setServerFeed(const QUuid& feedID, std::int64_t serverID)
{
    return run(settled(),
               "INSERT INTO SyncFeed (feedID, serverID) VALUES (?1, ?2) "
               "ON CONFLICT (feedID) DO UPDATE SET serverID = excluded.serverID",
               feedID.toString(QUuid::WithoutBraces),
               serverID);
}

// The id is compared as text, so it must be written without braces, as setServerFeed stores it.
bool SyncLedger::removeServerFeed(const QUuid& feedID)
{
    return run(
        settled(), "DELETE FROM SyncFeed WHERE feedID = ?1", feedID.toString(QUuid::WithoutBraces));
}

bool SyncLedger::clearServerFeeds()
{
    return run(settled(), "DELETE FROM SyncFeed");
}

// A key never set and a key set to an empty value both read as empty.
QString SyncLedger::state(const QString& key)
{
    SQLiteStatement statement;
    if (statement.prepare(settled().db, "SELECT value FROM SyncState WHERE key = ?1") !=
        SQLITE_OK) {
        return {};
    }
    statement.bindText(1, key);
    return statement.step() == SQLiteStatement::Step::Row ? statement.columnText(0) : QString();
}

bool SyncLedger::setState(const QString& key, const QString& value)
{
    return run(settled(),
               "INSERT INTO SyncState (key, value) VALUES (?1, ?2) "
               "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
               key,
               value);
}

bool SyncLedger::clearState()
{
    return run(settled(), "DELETE FROM SyncState");
}

} // namespace tramlo::model
