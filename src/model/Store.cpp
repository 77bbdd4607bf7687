#include "model/Store.h"

#include "StorePrivate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cstdio>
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

int createSchema(SQLiteDatabase& db)
{
    // Column names are the record fields; ids are lower-case UUID text, dates REAL seconds since
    // the Unix epoch, absent values NULL. Nothing is unique and there is no foreign key: a post
    // only names its feed by value.
    int rc = db.execute("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        rc = db.execute("CREATE TABLE IF NOT EXISTS Feed (id TEXT NOT NULL, url TEXT NOT NULL, "
                        "title TEXT NOT NULL)");
    }
    if (rc == SQLITE_OK) {
        rc = db.execute("CREATE TABLE IF NOT EXISTS Post (id TEXT NOT NULL, feedID TEXT NOT NULL, "
                        "title TEXT NOT NULL, link TEXT NOT NULL, publicationDate REAL, "
                        "postDescription TEXT, orderIndex INTEGER NOT NULL)");
    }
    if (rc == SQLITE_OK) {
        rc = db.execute("CREATE INDEX IF NOT EXISTS Post_feedID ON Post (feedID)");
    }
    if (rc == SQLITE_OK) {
        rc = db.execute("PRAGMA user_version = 1");
    }
    static_assert(schemaVersion == 1, "the PRAGMA above writes the schema version");
    if (rc == SQLITE_OK) {
        rc = db.execute("COMMIT");
    }
    if (rc != SQLITE_OK && db.isInTransaction()) {
        db.execute("ROLLBACK");
    }
    return rc;
}

// SQLite's default page cache (2 MB) holds fewer pages than a feed of a few thousand posts
// fills, so opening such a feed again read every page back from the file. The cache only grows
// as pages are read.
int useLargerPageCache(SQLiteDatabase& db)
{
    return db.execute("PRAGMA cache_size = -16384"); // KiB
}

// Opens the file and readies it; never changes a file it cannot read.
OpenAttempt openFile(const QString& path)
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
    if (version > schemaVersion) {
        return {.status = OpenStatus::Unreadable,
                .d = nullptr,
                .message = QStringLiteral("%1 was written by a newer release (schema %2, this "
                                          "release reads up to %3)")
                               .arg(path)
                               .arg(version)
                               .arg(schemaVersion)};
    }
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
    if (rc == SQLITE_OK && version == 0) {
        rc = createSchema(db);
    }
    if (rc != SQLITE_OK) {
        return failure(rc, db, QStringLiteral("cannot create the store in %1").arg(path));
    }
    rc = d->prepareStatements();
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

} // namespace

int Store::Private::prepareStatements()
{
    struct Entry
    {
        SQLiteStatement& statement;
        SQLText sql;
    };

    const Entry entries[] = {
        {begin, "BEGIN IMMEDIATE"},
        {commit, "COMMIT"},
        {rollback, "ROLLBACK"},
        {insertFeed, "INSERT INTO Feed (id, url, title) VALUES (?1, ?2, ?3)"},
        {insertPost,
         "INSERT INTO Post (id, feedID, title, link, publicationDate, postDescription, "
         "orderIndex) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {deleteFeed, "DELETE FROM Feed WHERE rowid = ?1"},
        {deletePost, "DELETE FROM Post WHERE rowid = ?1"},
        {selectFeeds, "SELECT rowid, id, url, title FROM Feed ORDER BY rowid"},
        {selectFeedByID, "SELECT rowid, id, url, title FROM Feed WHERE id = ?1 ORDER BY rowid"},
        {selectPosts,
         "SELECT rowid, id, feedID, title, link, publicationDate, postDescription, orderIndex "
         "FROM Post ORDER BY rowid"},
        {selectPostsOfFeed,
         "SELECT rowid, id, feedID, title, link, publicationDate, postDescription, orderIndex "
         "FROM Post WHERE feedID = ?1 ORDER BY rowid"},
    };
    for (const Entry& entry : entries) {
        const int rc = entry.statement.prepare(db, entry.sql);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return SQLITE_OK;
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
    OpenAttempt attempt = openFile(path);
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
        std::fprintf(stderr,
                     "The store could not be read (%s); it was kept as %s and a fresh store "
                     "was created.\n",
                     qPrintable(reason),
                     qPrintable(QDir::toNativeSeparators(keptAside)));
        std::fflush(stderr);
        attempt = openFile(path);
    }
    if (attempt.status != OpenStatus::Opened) {
        return {.store = nullptr,
                .error = QStringLiteral("Cannot open the store: %1").arg(attempt.message),
                .keptAsidePath = keptAside};
    }
    return {.store = std::unique_ptr<Store>(new Store(std::move(attempt.d))),
            .error = {},
            .keptAsidePath = keptAside};
}

StoreOpenResult Store::openInMemory()
{
    auto d = std::make_unique<Private>();
    int rc = d->db.open(QStringLiteral(":memory:"), true);
    if (rc == SQLITE_OK) {
        rc = createSchema(d->db);
    }
    if (rc == SQLITE_OK) {
        rc = d->prepareStatements();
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

Store::~Store()
{
    if (m_context->hasChanges()) {
        m_context->save();
    }
    m_context.reset();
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
