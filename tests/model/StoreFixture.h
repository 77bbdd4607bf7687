#pragma once

// Small helpers shared by the store tests: a store file in a temporary folder, and a second,
// raw look at that file that goes around the store.

#include "model/Store.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace tramlo::test {

// Where a test keeps its store: one file in its temporary folder.
inline QString storePath(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("store.sqlite"));
}

// Opens (or creates) a store file, failing the test when that does not work.
inline std::unique_ptr<model::Store> openStore(const QString& path)
{
    model::StoreOpenResult result = model::Store::open(path);
    if (!result.store) {
        qWarning() << "cannot open the store:" << result.error;
    }
    return std::move(result.store);
}

// Feeds whose counts in the file differ from a count of their posts there (or posts with no
// counts at all): none when every writer kept them.
inline constexpr const char* countsOffInTheFile =
    "SELECT count(*) FROM (SELECT feedID, count(*) AS total, sum(isRead = 0) AS unread, "
    "sum(isStarred <> 0) AS starred FROM Post GROUP BY feedID) AS p "
    "LEFT JOIN PostCount AS c ON c.feedID = p.feedID "
    "WHERE c.total IS NOT p.total OR c.unread IS NOT p.unread OR c.starred IS NOT p.starred";

// A connection of the test's own, to see what really reached the file.
class RawDatabase
{
public:
    explicit RawDatabase(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }

    ~RawDatabase() { sqlite3_close_v2(m_db); }

    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    sqlite3* handle() const { return m_db; }

    // The one integer a query gives (count(*), user_version), or -1 on failure.
    qint64 integer(const char* sql) const
    {
        sqlite3_stmt* stmt = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            value = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return value;
    }

    bool execute(const char* sql) const
    {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
};

// Sends standard error to a temporary file while it lives, to read exactly what was printed.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file.open();
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }

    ~StderrCapture() { restore(); }

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text()
    {
        restore();
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return QString::fromUtf8(reader.readAll());
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Collects what the store logs while it lives (instead of the test log), to read exactly what a
// person would see on standard error.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }

    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // One entry per message: "category: text".
    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_current) {
            s_current->m_lines.append(QString::fromUtf8(context.category) + QStringLiteral(": ") +
                                      message);
        }
    }

    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// Leaves a lock file beside the store as a process that died holding it would.
inline void leaveStaleLock(const QString& storePath)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0); // now a number no living process has
    QFile lock(storePath + QStringLiteral(".lock"));
    lock.open(QIODevice::WriteOnly | QIODevice::Truncate);
    lock.write(QByteArray::number(child) + '\n' + QCoreApplication::applicationName().toUtf8() +
               '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
}

} // namespace tramlo::test
