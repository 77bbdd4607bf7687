#include "model/Store.h"

#include "StorePrivate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QStandardPaths>

#include <sqlite3.h>

#include <utility>

Q_LOGGING_CATEGORY(lcStore, "tramlo.model.store")

namespace tramlo::model {

namespace {

const auto storeFileName = QStringLiteral("store.sqlite");

// A wait for a lock held by another process (a second running instance) before a write fails.
constexpr int busyTimeoutMs = 1000;

enum class OpenStatus {
    Opened,
    Unreadable, // the file is there but is not a store this build can read: keep it aside
    Failed,     // the file cannot be opened or created at all
};

struct OpenAttempt
{
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<Store::Private> d;
    QString message;
};

bool isUnreadableCode(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

OpenAttempt failure(int rc, const SQLiteDatabase& db, const QString& what)
{
    const QString detail = db.handle() ? db.errorMessage() : QString::fromUtf8(sqlite3_errstr(rc));
    return {.status = isUnreadableCode(rc) ? OpenStatus::Unreadable : OpenStatus::Failed,
            .d = nullptr,
            .message = what + QStringLiteral(": ") + detail};
}

// SQLite's default page cache (2 MB) holds fewer pages than a feed of a few thousand posts
// fills, so opening such a feed again read every page back from the file. The cache only grows
// as pages are read.
int useLargerPageCache(SQLiteDatabase& db)
{
    return db.execute("PRAGMA cache_size = -16384"); // KiB
}

// Opens the file and readies it; never changes a file it cannot read.
OpenAttempt openFile(const QString& path, bool checkEveryPage)
{
    auto d = std::make_unique<Store::Private>();
    d->filePath = path;
    SQLiteDatabase& db = d->db;
    int rc = db.open(path, true);
    if (rc != SQLITE_OK) {
        return failure(rc, db, QStringLiteral("cannot open %1").arg(path));
    }
    sqlite3_busy_timeout(db.handle(), busyTimeoutMs);
    // Closing would merge a write-ahead log into the file; a file we end up keeping aside must
    // stay as it was, so only an accepted file is merged.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // The first read of the file: a file that is not a database fails here.
    const int version = db.queryText("PRAGMA user_version", rc).toInt();
    if (rc != SQLITE_OK) {
        return failure(rc, db, QStringLiteral("cannot read %1").arg(path));
    }
    if (version > schema::currentVersion) {
        return {.status = OpenStatus::Unreadable,
                .d = nullptr,
                .message = QStringLiteral("%1 was written by a newer release (schema %2, this "
                                          "release reads up to %3)")
                               .arg(path)
                               .arg(version)
                               .arg(schema::currentVersion)};
    }
    if (checkEveryPage) {
        // Reads the whole file: only after an unclean exit, when damage is most likely.
        const QString check = db.queryText("PRAGMA quick_check", rc);
        if (rc != SQLITE_OK) {
            return failure(rc, db, QStringLiteral("cannot check %1").arg(path));
        }
        if (check != QLatin1String("ok")) {
            // The report runs over many lines; its first finding is enough for one line.
            QString finding;
            for (const QString& line : check.split(u'\n', Qt::SkipEmptyParts)) {
                if (!line.startsWith(QLatin1String("***"))) {
                    finding = line.trimmed();
                    break;
                }
            }
            return {.status = OpenStatus::Unreadable,
                    .d = nullptr,
                    .message = QStringLiteral("%1 is damaged: %2").arg(path, finding)};
        }
    }
    if (version == 0) {
        const int objects = db.queryText("SELECT count(*) FROM sqlite_master", rc).toInt();
        if (rc != SQLITE_OK) {
            return failure(rc, db, QStringLiteral("cannot read %1").arg(path));
        }
        if (objects > 0) {
            return {.status = OpenStatus::Unreadable,
                    .d = nullptr,
                    .message = QStringLiteral("%1 is a database of some other program").arg(path)};
        }
    }

    // WAL with synchronous=FULL: a commit that returned is in the log on disk, so neither a
    // killed process nor a power cut loses it.
    const QString mode = db.queryText("PRAGMA journal_mode = WAL", rc);
    if (rc != SQLITE_OK) {
        return failure(rc, db, QStringLiteral("cannot use %1").arg(path));
    }
    if (mode != QLatin1String("wal")) {
        return {.status = OpenStatus::Failed,
                .d = nullptr,
                .message = QStringLiteral("cannot use %1: no write-ahead log").arg(path)};
    }
    rc = db.execute("PRAGMA synchronous = FULL");
    if (rc == SQLITE_OK) {
        rc = useLargerPageCache(db);
    }
    if (rc != SQLITE_OK) {
        return failure(rc, db, QStringLiteral("cannot use %1").arg(path));
    }
    if (version < schema::currentVersion) {
        QString error;
        int failedStep = 0;
        rc = schema::upgrade(db, version, error, failedStep);
        if (rc != SQLITE_OK && version == 0) {
            return {.status = OpenStatus::Failed,
                    .d = nullptr,
                    .message =
                        QStringLiteral("cannot create the store in %1: %2").arg(path, error)};
        }
        if (rc != SQLITE_OK) {
            // Older is not unreadable: the file stays where it is, as it was, for a later try.
            const QString message =
                QStringLiteral("cannot upgrade %1 from schema %2 to %3 (%4); the file was left as "
                               "it was")
                    .arg(path)
                    .arg(failedStep - 1)
                    .arg(failedStep)
                    .arg(error);
            qCCritical(lcStore).noquote() << message;
            return {.status = OpenStatus::Failed, .d = nullptr, .message = message};
        }
    }
    rc = d->sql.prepare(db);
    if (rc != SQLITE_OK) {
        // The version says ours, the tables disagree.
        return {.status = OpenStatus::Unreadable,
                .d = nullptr,
                .message = QStringLiteral("%1 does not have the tables of this release: %2")
                               .arg(path, db.errorMessage())};
    }
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return {.status = OpenStatus::Opened, .d = std::move(d), .message = {}};
}

// Moves an unreadable file (with its log, if any) to a dated name beside it; returns the new
// name, or empty when it could not be moved.
QString keepAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral("-wal"));
         ++n) {
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    }
    if (!QFile::rename(path, target)) {
        return {};
    }
    for (const auto& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix)) {
            QFile::rename(path + suffix, target + suffix);
        }
    }
    return target;
}

// Addresses may carry a password: the file is its owner's alone. SQLite gives its -wal and -shm
// files the main file's mode; files an older release made readable by others are tightened.
bool keepPrivate(const QString& path)
{
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return false;
        }
    }
    QFile::setPermissions(path, ownerOnly);
    for (const auto& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix)) {
            QFile::setPermissions(path + suffix, ownerOnly);
        }
    }
    return true;
}

} // namespace

QString checkMarkerPath(const QString& storePath)
{
    return storePath + QStringLiteral(".needs-check");
}

bool Store::Private::noteDamage(int resultCode, const QString& detail)
{
    if (!isUnreadableCode(resultCode)) {
        return false;
    }
    const std::lock_guard guard(damageMutex);
    if (!isDamaged) {
        isDamaged = true;
        if (!filePath.isEmpty()) {
            QFile marker(checkMarkerPath(filePath));
            marker.open(QIODevice::WriteOnly);
        }
        qCCritical(lcStore).noquote()
            << QStringLiteral("The store %1 is damaged (%2); nothing more is written to it, and it "
                              "will be kept aside at the next start.")
                   .arg(QDir::toNativeSeparators(filePath),
                        detail.isEmpty() ? db.errorMessage() : detail);
    }
    return true;
}

QString Store::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + storeFileName;
}

StoreOpenResult Store::open(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString path = info.absoluteFilePath();
    if (!QDir().mkpath(info.absolutePath())) {
        return {.store = nullptr,
                .error = QStringLiteral("Cannot create the store: the folder %1 cannot be created")
                             .arg(info.absolutePath()),
                .keptAsidePath = {}};
    }
    // One writer at a time: a second process never writes the file while this one does (readers
    // such as the sqlite3 shell still can). A lock left by a dead process is taken over, and
    // tells that the last run ended uncleanly.
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // never stale while its process lives, however long it runs
    const bool endedUncleanly = QFileInfo::exists(lock->fileName());
    if (!lock->tryLock(0)) {
        const bool held = lock->error() == QLockFile::LockFailedError;
        return {.store = nullptr,
                .error = held ? QStringLiteral("Cannot open the store: %1 is in use by another "
                                               "running Tramlo Feed")
                                    .arg(QDir::toNativeSeparators(path))
                              : QStringLiteral("Cannot open the store: the lock file %1 cannot be "
                                               "created")
                                    .arg(QDir::toNativeSeparators(lock->fileName())),
                .keptAsidePath = {},
                .isLockedByAnotherProcess = held};
    }
    if (!keepPrivate(path)) {
        return {.store = nullptr,
                .error = QStringLiteral("Cannot create the store: %1 cannot be created")
                             .arg(QDir::toNativeSeparators(path)),
                .keptAsidePath = {}};
    }
    const QString marker = checkMarkerPath(path);
    OpenAttempt attempt = openFile(path, endedUncleanly || QFileInfo::exists(marker));
    QString keptAside;
    if (attempt.status == OpenStatus::Unreadable) {
        const QString reason = attempt.message;
        attempt = {};
        keptAside = keepAside(path);
        if (keptAside.isEmpty()) {
            return {.store = nullptr,
                    .error = QStringLiteral("Cannot open the store: %1, and it cannot be moved "
                                            "aside")
                                 .arg(reason),
                    .keptAsidePath = {}};
        }
        qCCritical(lcStore).noquote()
            << QStringLiteral("The store could not be read (%1); it was kept as %2 and a fresh "
                              "store was created.")
                   .arg(reason, QDir::toNativeSeparators(keptAside));
        if (!keepPrivate(path)) {
            return {.store = nullptr,
                    .error = QStringLiteral("Cannot create the store: %1 cannot be created")
                                 .arg(QDir::toNativeSeparators(path)),
                    .keptAsidePath = keptAside};
        }
        attempt = openFile(path, false);
    }
    if (attempt.status != OpenStatus::Opened) {
        return {.store = nullptr,
                .error = QStringLiteral("Cannot open the store: %1").arg(attempt.message),
                .keptAsidePath = keptAside};
    }
    QFile::remove(marker); // checked, or a fresh file: nothing left to check
    attempt.d->lock = std::move(lock);
    attempt.d->writer = std::make_unique<StoreWriter>(path);
    return {.store = std::unique_ptr<Store>(new Store(std::move(attempt.d))),
            .error = {},
            .keptAsidePath = keptAside};
}

StoreOpenResult Store::openInMemory()
{
    auto d = std::make_unique<Private>();
    int rc = d->db.open(QStringLiteral(":memory:"), true);
    QString error;
    int failedStep = 0;
    if (rc == SQLITE_OK) {
        rc = schema::upgrade(d->db, 0, error, failedStep);
    }
    if (rc == SQLITE_OK) {
        rc = d->sql.prepare(d->db);
    }
    if (rc != SQLITE_OK) {
        return {.store = nullptr,
                .error =
                    QStringLiteral("Cannot create a store in memory: %1").arg(d->db.errorMessage()),
                .keptAsidePath = {}};
    }
    return {
        .store = std::unique_ptr<Store>(new Store(std::move(d))), .error = {}, .keptAsidePath = {}};
}

Store::Store(std::unique_ptr<Private> data)
    : d(std::move(data))
{
    m_context.reset(new ModelContext(*this));
}

void Store::checkInBackground()
{
    if (d->filePath.isEmpty() || d->checker.joinable()) {
        return;
    }
    const QByteArray path = d->filePath.toUtf8();
    // Alive for as long as the thread runs: the store's destruction joins it before the context
    // goes, and a call still queued for the context goes with it.
    ModelContext* context = m_context.get();
    d->checker = std::thread([this, path, context] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        {
            const std::lock_guard lock(d->checkerMutex);
            if (d->isClosing) {
                sqlite3_close(db);
                return;
            }
            d->checkerDB = db;
        }
        // The first finding is enough for one line; "ok" when there is none.
        QString finding;
        sqlite3_stmt* check = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check);
            if (rc == SQLITE_ROW) {
                finding =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
            }
        }
        const int primary = (rc == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db)) & 0xff;
        if (finding.isEmpty() && isUnreadableCode(primary)) {
            finding = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(check);
        {
            const std::lock_guard lock(d->checkerMutex);
            d->checkerDB = nullptr;
        }
        sqlite3_close(db);
        if (finding.isEmpty() || finding == QLatin1String("ok")) {
            return; // sound, interrupted by the close, or not readable at all: nothing to say
        }
        finding = finding.section(u'\n', 0, 0).trimmed();
        // Back on the context's thread; dropped when the context is gone by then.
        QMetaObject::invokeMethod(
            context,
            [this, finding] { d->noteDamage(SQLITE_CORRUPT, finding); },
            Qt::QueuedConnection);
    });
}

Store::~Store()
{
    if (d->checker.joinable()) {
        {
            const std::lock_guard lock(d->checkerMutex);
            d->isClosing = true;
            if (d->checkerDB) {
                sqlite3_interrupt(d->checkerDB);
            }
        }
        d->checker.join();
    }
    m_context.reset(); // saves what is pending while the connection is still open
}

void Store::setWritesHeld(bool held)
{
    if (d->writer) {
        d->writer->setHeld(held);
    }
}

ModelContext& Store::mainContext()
{
    return *m_context;
}

QString Store::filePath() const
{
    return d->filePath;
}

} // namespace tramlo::model
