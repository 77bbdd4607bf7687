#pragma once

// The store container: one SQLite file (or memory) holding Feed and Post, and its main context.
//
// Lifetime: the store owns its context; records handed out are shared pointers and stay readable
// for as long as someone holds them, also after the store is gone. Live queries and anything else
// holding the context must not outlive the store.

#include "model/ModelContext.h"

#include <QString>

#include <memory>

namespace tramlo::model {

class Store;

struct StoreOpenResult
{
    std::unique_ptr<Store> store; // null when the store could not be opened or created
    QString error;                // why, when store is null
    QString keptAsidePath;        // an unreadable file found at the path was moved here
    // Another running process holds the store's lock file: it alone may write the store.
    bool isLockedByAnotherProcess = false;
};

class Store
{
public:
    // The file in QStandardPaths::AppDataLocation, created (with its folder) on the first run.
    static QString defaultPath();

    // Opens or creates the file (and its folder), readable by its owner only. A file that is not
    // a database, is found damaged, or has a newer schema is moved aside under a dated name beside
    // it ("<name>.unreadable-yyyyMMdd-HHmmss"), one line on standard error names the kept copy,
    // and a fresh store is created in its place. A file of an older schema is upgraded in place;
    // an upgrade that fails leaves it as it was and gives an error. A store that cannot be
    // created, or whose lock file ("<name>.lock") another live process holds, gives an error and
    // no store. Only a start after an unclean exit checks every page of the file.
    static StoreOpenResult open(const QString& filePath);
    static StoreOpenResult openInMemory();

    ~Store(); // saves pending changes first
    Q_DISABLE_COPY_MOVE(Store)

    // Reads every page of the file on a thread of its own, through a second connection that only
    // reads, so damage where no read of the app goes is found as well. A finding is handled like
    // damage met by a read: writing stops, one line on standard error, and the next start keeps
    // the file aside. Meant for a moment after the window first painted; closing the store stops
    // a check still running. Does nothing in memory or when a check already ran.
    void checkInBackground();

    // For tests: while held, the writer thread starts no transaction, so what the context handed
    // over stays in flight. Does nothing in memory, where saves are written at once.
    void setWritesHeld(bool held);

    ModelContext& mainContext();
    QString filePath() const; // empty for a store in memory

    struct Private;

private:
    friend class ModelContext;
    friend class SyncLedger;
    explicit Store(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
    std::unique_ptr<ModelContext> m_context;
};

} // namespace tramlo::model
