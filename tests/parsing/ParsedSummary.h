#pragma once

// One line per result, so a table row can say a whole parse and a failure shows the difference.

#include "parsing/ParsedFeed.h"

#include <QFile>
#include <QStringList>

namespace tramlo::test {

inline QString absentOr(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("-");
}

// "feed title" then "title | link | description | date" per entry; "-" stands for absent.
inline QString summary(const parsing::ParsedFeed& feed)
{
    QStringList lines{absentOr(feed.feedTitle)};
    for (const parsing::ParsedEntry& entry : feed.entries) {
        const QString date =
            entry.pubDate ? entry.pubDate->toUTC().toString(Qt::ISODate) : QStringLiteral("-");
        lines << QStringList{entry.title, entry.link, absentOr(entry.description), date}.join(
            QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

inline QString parsedSummary(const QByteArray& document, const QUrl& base = QUrl())
{
    return summary(parsing::readFeedDocument(document, base));
}

inline QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(TRAMLO_FIXTURES_DIR "/feeds/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll();
}

} // namespace tramlo::test
