#pragma once

// The test's view of the throwaway Tiny Tiny RSS server that ttrss-server.sh started around the
// test program: its address and account, feed files it can fetch, and its control commands.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimeZone>

namespace tramlo::test {

struct TTRSSServer
{
    QString url = qEnvironmentVariable("TRAMLO_TTRSS_URL");
    QString user = qEnvironmentVariable("TRAMLO_TTRSS_USER");
    QString password = qEnvironmentVariable("TRAMLO_TTRSS_PASSWORD");
    QString feedsDir = qEnvironmentVariable("TRAMLO_TTRSS_FEEDS_DIR");
    QString feedsURL = qEnvironmentVariable("TRAMLO_TTRSS_FEEDS_URL");
    QString control = qEnvironmentVariable("TRAMLO_TTRSS_CONTROL");

    bool isRunning() const { return !url.isEmpty() && !control.isEmpty(); }

    // Runs one of ttrss-server.sh's commands; its standard output, trimmed.
    QString run(const QStringList& arguments) const
    {
        QProcess process;
        process.start(control, arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            qWarning("ttrss-server.sh %s failed: %s",
                     qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
            return QStringLiteral("<failed>");
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString sql(const QString& statement) const { return run({QStringLiteral("sql"), statement}); }

    void update() const { run({QStringLiteral("update")}); }

    // Writes an RSS feed of `count` items named <name>-<i>, items [first, first + count); its
    // address as tt-rss fetches it.
    QString writeFeed(const QString& name, int count, int first = 0) const
    {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>" +
                         name.toUtf8() + "</title><link>http://[::1]/" + name.toUtf8() +
                         "</link>\n";
        for (int i = first; i < first + count; ++i) {
            const QByteArray id = name.toUtf8() + '-' + QByteArray::number(i);
            // Newest first, one minute apart, all in the past.
            const QByteArray date = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc())
                                        .addSecs(60LL * i)
                                        .toString(Qt::RFC2822Date)
                                        .toUtf8();
            xml += "<item><title>" + id + "</title><link>http://[::1]/" + name.toUtf8() + "/" +
                   QByteArray::number(i) + "</link><guid isPermaLink=\"false\">" + id +
                   "</guid><pubDate>" + date + "</pubDate><description>Post " + id +
                   "</description></item>\n";
        }
        xml += "</channel></rss>\n";
        QFile file(feedsDir + u'/' + name + u".xml"_qs);
        if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
            qWarning("cannot write the feed %s", qPrintable(file.fileName()));
        }
        return feedsURL + u'/' + name + u".xml"_qs;
    }
};

} // namespace tramlo::test

#define TRAMLO_REQUIRE_TTRSS(server)                                                               \
    do {                                                                                           \
        if (!(server).isRunning()) {                                                               \
            QSKIP("run through tests/sync/ttrss/ttrss-server.sh run (ctest does)");                \
        }                                                                                          \
    } while (false)
