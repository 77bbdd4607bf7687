#pragma once

// The store's writer: a second connection to the file, opened and used on a thread of its own,
// that runs the jobs handed to it one after another in the order they came. The GUI thread's
// connection only reads, so a commit never holds up the window.

#include "Schema.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tramlo::model {

struct WriterConnection
{
    SQLiteDatabase db;
    schema::Statements sql;
    int openResult = 0;  // SQLITE_OK once open and prepared
    QString openMessage; // why it could not be opened
};

class StoreWriter
{
public:
    using Job = std::function<void(WriterConnection&)>;

    explicit StoreWriter(const QString& path);
    ~StoreWriter(); // runs every job still queued, then closes its connection
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    void post(Job job);

    // For tests: while held, the writer waits before its next job, so what it was handed stays
    // in flight for as long as the test needs.
    void setHeld(bool held);

private:
    void run(const QString& path);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_isHeld = false;
    bool m_isClosing = false;
    std::thread m_thread;
};

} // namespace tramlo::model
