#pragma once

// Sends the process's standard output (file descriptor 1) to a temporary file for as long as it
// lives, so a test can read exactly what the code printed.
//
// Usage:
//     StdoutCapture capture;
//     QCoro::waitFor(manager.refreshFeed(feed));
//     QCOMPARE(capture.text(), u"Error refreshing feed: HTTP 503 Service Unavailable\n"_s);
//
// Whatever else writes to stdout meanwhile lands in the capture too. A capture that ends without
// text() having been read (a check failed and the test returned) gives its contents back to the
// real stdout, so QtTest's failure messages are not lost.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace tramlo::test {

class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }

    ~StdoutCapture()
    {
        if (m_savedStdout < 0) {
            return;
        }
        const QString captured = text();
        std::fputs(captured.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }

    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture; everything printed while it lasted.
    QString text()
    {
        restore();
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return QString::fromUtf8(reader.readAll());
    }

    // What has reached the file so far, without flushing stdout first: a line printed and flushed
    // at once is here, one still sitting in stdio's buffer is not.
    QString flushedText() const
    {
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return QString::fromUtf8(reader.readAll());
    }

private:
    void restore()
    {
        if (m_savedStdout < 0) {
            return;
        }
        std::fflush(stdout);
        ::dup2(m_savedStdout, STDOUT_FILENO);
        ::close(m_savedStdout);
        m_savedStdout = -1;
    }

    QTemporaryFile m_file;
    int m_savedStdout = -1;
};

} // namespace tramlo::test
