#pragma once

// One line per result, so a table row can say a whole parse and a failure shows the difference.

#include "parsing/RSSParser.h"

#include <QFile>
#include <QStringList>

namespace tramlo::test {

inline QString absentOr(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("-");
}

// "feed title" then "title | link | description | date" per entry; "-" stands for absent.
inline QString summary(const parsing::RSSParser& parser)
{
    QStringList lines{absentOr(parser.feedTitle())};
    for (const parsing::ParsedEntry& entry : parser.items()) {
        const QString date =
            entry.pubDate ? entry.pubDate->toUTC().toString(Qt::ISODate) : QStringLiteral("-");
        lines << QStringList{entry.title, entry.link, absentOr(entry.description), date}.join(
            QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

inline QString parsedSummary(const QByteArray& document, const QUrl& base = QUrl())
{
    parsing::RSSParser parser;
    parser.parse(document, base);
    return summary(parser);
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
