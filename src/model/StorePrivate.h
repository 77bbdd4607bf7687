#pragma once

// What the store and its context share: the reading connection and the statements prepared on
// it, and the writer with its own connection.

#include "Schema.h"
#include "StoreWriter.h"

#include "model/Store.h"

#include <QLockFile>
#include <QLoggingCategory>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace tramlo::model {

struct Store::Private
{
    // Declared first, so it is let go only after the connection closed.
    std::unique_ptr<QLockFile> lock; // held while the store is open; none in memory
    SQLiteDatabase db;
    QString filePath; // empty in memory
    schema::Statements sql;
    // Writes on a thread of their own; none in memory, where the one connection writes.
    // Declared after the connection, so it closes first.
    std::unique_ptr<StoreWriter> writer;
    // SQLite met a damaged page: nothing more is written to the file. Set by either thread.
    std::atomic<bool> isDamaged = false;

    // Reads and writes that meet damage come here, from either thread: writing stops, and the
    // next start checks the whole file and keeps it aside. Returns true when `resultCode` was such
    // damage. Without `detail`, the reading connection's message says what was met.
    bool noteDamage(int resultCode, const QString& detail = {});
    std::mutex damageMutex;

    // The background check: its thread, and its connection while it reads (to interrupt it).
    std::thread checker;
    std::mutex checkerMutex;
    sqlite3* checkerDB = nullptr;
    bool isClosing = false;
};

// Beside the store: its presence makes the next open check every page.
QString checkMarkerPath(const QString& storePath);

} // namespace tramlo::model
