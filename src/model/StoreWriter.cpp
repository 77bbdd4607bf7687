/*
 * Runs queued jobs one at a time on a thread that opens, uses and closes its own connection. The
 * queue and both flags are shared under m_mutex; whoever changes them wakes the thread afterwards.
 * A job runs with the mutex released, so posting never waits for a write in progress.
 */
#include "StoreWriter.h"

#include <sqlite3.h>

namespace tramlo::model {

namespace {

// As long as the reading connection waits for another process's lock.
constexpr int busyTimeoutMs = 1000;

// The first failing step skips the rest and is recorded in the connection. The thread takes jobs
// all the same, so a job must check openResult before it uses the statements.
void open(WriterConnection& connection, const QString& path)
{
    SQLiteDatabase& db = connection.db;
    int rc = db.open(path, false);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db.handle(), busyTimeoutMs);
        // Durability is a setting of each connection: a commit that returned is on disk.
        rc = db.execute("PRAGMA synchronous = FULL");
    }
    if (rc == SQLITE_OK) {
        rc = connection.sql.prepare(db);
    }
    connection.openResult = rc;
    if (rc != SQLITE_OK) {
        connection.openMessage =
            db.handle() ? db.errorMessage() : QString::fromUtf8(sqlite3_errstr(rc));
    }
}

} // namespace

StoreWriter::StoreWriter(const QString& path)
    : m_thread([this, path] { run(path); })
{}

StoreWriter::~StoreWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_isClosing = true;
        m_isHeld = false;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StoreWriter::post(Job job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void StoreWriter::setHeld(bool held)
{
    {
        const std::lock_guard lock(m_mutex);
        m_isHeld = held;
    }
    m_wake.notify_all();
}

void StoreWriter::run(const QString& path)
{
    WriterConnection connection;
    open(connection, path);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Closing overrides a hold, and the loop ends only on an empty queue: two jobs left at
            // closing both run first.
            m_wake.wait(lock, [this] { return (!m_jobs.empty() && !m_isHeld) || m_isClosing; });
            if (m_jobs.empty()) {
                break; // closing with nothing left
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(connection);
    }
}

} // namespace tramlo::model
