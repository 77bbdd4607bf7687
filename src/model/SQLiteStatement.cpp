/*
 * Wraps the SQLite C API in two owners: a database holding the connection and a statement holding
 * one compiled query. A statement is prepared against an open database, given its parameters,
 * stepped row by row, and reset before it runs again. Failures come back as result codes or as
 * Step::Error, whose details are then read from the database before another call on the connection
 * replaces them.
 */
#include "SQLiteStatement.h"

#include <sqlite3.h>

#include <utility>

namespace tramlo::model {

SQLiteDatabase::~SQLiteDatabase()
{
    close();
}

int SQLiteDatabase::open(const QString& path, bool create)
{
    close();
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
    // once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    // A failed open usually still yields a handle; it is kept so that errorMessage() can explain
    // the failure, and released by the next close().
    if (m_db) {
        sqlite3_extended_result_codes(m_db, 1);
    }
    return rc;
}

int SQLiteDatabase::openReadOnly(const QString& path)
{
    close();
    const int rc = sqlite3_open_v2(
        path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (m_db) {
        sqlite3_extended_result_codes(m_db, 1);
    }
    return rc;
}

void SQLiteDatabase::close()
{
    if (m_db) {
        // close_v2 so that a statement still alive somewhere cannot make the close fail.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

int SQLiteDatabase::execute(SQLText sql)
{
    SQLiteStatement statement;
    const int rc = statement.prepare(*this, sql);
    if (rc != SQLITE_OK) {
        return rc;
    }
    for (;;) {
        switch (statement.step()) {
        case SQLiteStatement::Step::Row:
            continue;
        case SQLiteStatement::Step::Done:
            return SQLITE_OK;
        case SQLiteStatement::Step::Error:
            return extendedErrorCode();
        }
    }
}

QString SQLiteDatabase::queryText(SQLText sql, int& resultCode)
{
    SQLiteStatement statement;
    resultCode = statement.prepare(*this, sql);
    if (resultCode != SQLITE_OK) {
        return {};
    }
    switch (statement.step()) {
    case SQLiteStatement::Step::Row:
        resultCode = SQLITE_OK;
        return statement.columnText(0);
    // No row is a success with empty text, the same answer as a NULL or empty first column.
    case SQLiteStatement::Step::Done:
        resultCode = SQLITE_OK;
        return {};
    case SQLiteStatement::Step::Error:
        break;
    }
    resultCode = extendedErrorCode();
    return {};
}

bool SQLiteDatabase::isInTransaction() const
{
    // Autocommit is off from BEGIN until COMMIT or ROLLBACK. SQLite ends the transaction itself on
    // some errors, so upgrade() asks here before rolling back.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

std::int64_t SQLiteDatabase::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SQLiteDatabase::extendedErrorCode() const
{
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_NOMEM;
}

QString SQLiteDatabase::errorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
}

SQLiteStatement::~SQLiteStatement()
{
    sqlite3_finalize(m_stmt);
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
{}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept
{
    // Without this test a self-move would finalize the statement and then keep the dangling
    // pointer.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

QByteArray SQLiteStatement::text() const
{
    return m_stmt ? QByteArray(sqlite3_sql(m_stmt)) : QByteArray();
}

int SQLiteStatement::prepare(const SQLiteDatabase& db, SQLText sql)
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    // Only the first statement in the text is compiled, as the tail pointer is null; a trigger
    // with its inner semicolons counts as one.
    const int rc = sqlite3_prepare_v3(
        db.handle(), sql.data(), -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    return rc;
}

void SQLiteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void SQLiteStatement::bindInt64(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void SQLiteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
}

void SQLiteStatement::bindText(int index, const QString& text)
{
    bindUtf8(index, text.toUtf8());
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which bindText() needs because its
// UTF-8 array is a temporary.
void SQLiteStatement::bindUtf8(int index, const QByteArray& utf8)
{
    // constData() is never null, so an empty text binds as '' and never as NULL.
    sqlite3_bind_text64(m_stmt,
                        index,
                        utf8.constData(),
                        static_cast<sqlite3_uint64>(utf8.size()),
                        SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

SQLiteStatement::Step SQLiteStatement::step()
{
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        return Step::Error;
    }
}

void SQLiteStatement::reset()
{
    if (m_stmt) {
        // sqlite3_reset alone would keep the old values bound; once cleared, a parameter left
        // unbound in the next run reads as NULL.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

bool SQLiteStatement::isNull(int column) const
{
    // Ask this before reading the column as another type: after a conversion the reported type is
    // undefined.
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t SQLiteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SQLiteStatement::columnDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SQLiteStatement::columnText(int column) const
{
    int size = 0;
    const char* text = columnUtf8(column, size);
    return QString::fromUtf8(text, size);
}

const char* SQLiteStatement::columnUtf8(int column, int& size) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The size is taken after the text, because fetching the text may convert the value and change
    // its byte count.
    size = sqlite3_column_bytes(m_stmt, column);
    return text;
}

} // namespace tramlo::model
