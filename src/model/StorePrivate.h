#pragma once

// What the store and its context share: the connection and the statements prepared on it.

#include "Schema.h"

#include "model/Store.h"

#include <QLockFile>
#include <QLoggingCategory>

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
    bool isDamaged = false; // SQLite met a damaged page: nothing more is written to the file

    // Reads and writes that meet damage come here: writing stops, and the next start checks the
    // whole file and keeps it aside. Returns true when `resultCode` was such damage.
    bool noteDamage(int resultCode, const QString& detail = {});

    // The background check: its thread, and its connection while it reads (to interrupt it).
    std::thread checker;
    std::mutex checkerMutex;
    sqlite3* checkerDB = nullptr;
    bool isClosing = false;
};

// Beside the store: its presence makes the next open check every page.
QString checkMarkerPath(const QString& storePath);

} // namespace tramlo::model
