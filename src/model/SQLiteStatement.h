#pragma once

// A thin RAII layer over the SQLite C API: one connection, and prepared statements that take
// values only through bound parameters. SQL text must be a string literal, so text from outside
// (a feed title, an address) can never become SQL.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace tramlo::model {

// SQL written into the program: only a string literal converts (consteval), nothing built at run
// time does.
class SQLText
{
public:
    template <std::size_t N>
    consteval SQLText(const char (&text)[N]) // NOLINT(google-explicit-constructor)
        : m_text(text)
    {}

    const char* data() const { return m_text; }

private:
    const char* m_text;
};

class SQLiteDatabase
{
public:
    SQLiteDatabase() = default;
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Opens (creating when asked) the file, or ":memory:". Returns the SQLite result code.
    int open(const QString& path, bool create);
    // Opens an existing file for reading only, beside a writer in another process.
    int openReadOnly(const QString& path);
    void close();

    sqlite3* handle() const { return m_db; }

    // Runs a statement without parameters to its end (PRAGMAs, BEGIN, COMMIT). Returns the
    // SQLite result code: SQLITE_OK on success.
    int execute(SQLText sql);

    // The first column of the first row of a parameterless query (PRAGMA user_version), or
    // the error code in `resultCode`.
    QString queryText(SQLText sql, int& resultCode);

    bool isInTransaction() const;
    std::int64_t lastInsertRowID() const;
    int extendedErrorCode() const;
    QString errorMessage() const;

private:
    sqlite3* m_db = nullptr;
};

class SQLiteStatement
{
public:
    enum class Step {
        Row,
        Done,
        Error,
    };

    SQLiteStatement() = default;
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;

    // Returns the SQLite result code: SQLITE_OK on success.
    int prepare(const SQLiteDatabase& db, SQLText sql);

    bool isPrepared() const { return m_stmt != nullptr; }

    // The text it was prepared from (empty when it was not), to ask SQLite how it runs it.
    QByteArray text() const;

    // Parameters count from 1, as in SQLite.
    void bindNull(int index);
    void bindInt64(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString& text); // a null QString binds the empty text
    void bindUtf8(int index, const QByteArray& utf8);

    Step step();
    // Makes the statement ready for a new run and drops its bindings. A finished read must be
    // reset, or it would hold its read transaction open.
    void reset();

    // Columns count from 0.
    bool isNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    // Points into the statement's row; valid until the next step or reset.
    const char* columnUtf8(int column, int& size) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Resets a statement when a use of it ends, on every path out.
class StatementUse
{
public:
    explicit StatementUse(SQLiteStatement& statement)
        : m_statement(statement)
    {
        m_statement.reset();
    }

    ~StatementUse() { m_statement.reset(); }

    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    SQLiteStatement* operator->() const { return &m_statement; }

private:
    SQLiteStatement& m_statement;
};

} // namespace tramlo::model
