#pragma once

// The rules that turn what an entry carries into its fields, the same for every format: each
// reader hands over its candidates in its own precedence order, and these pick. Knows no
// document structure.

#include "parsing/DateReader.h"
#include "parsing/DescriptionText.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace tramlo::parsing {

// One description text as written, HTML or plain.
struct DescriptionSource
{
    QString text;
    bool isHTML = false;
};

// The title as kept: "Untitled" stands in for an empty one.
QString entryTitle(QString cleaned);

// The first non-empty link among the candidates, in order; empty when none.
QString firstLink(std::initializer_list<QString> candidates);

// The entry's identity: the first non-empty of its identities (guid, id), else its link, else
// its title and date together ("title\ndate").
QString entryKeyOf(std::initializer_list<QString> identities,
                   const QString& link,
                   const QString& title,
                   const std::optional<QDateTime>& date);

// The first description, in precedence order, that has text: a missing or blank one is passed
// over, one that cleans down to nothing gives way to the next, and when none has text a present
// one is the empty text. sourceAt(i), for i below count, gives the i-th candidate or none; it
// is asked only as far as needed (a description is long, and making its text costs).
template <typename SourceAt>
std::optional<QString> firstDescription(std::size_t count, SourceAt sourceAt)
{
    std::optional<QString> result;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<DescriptionSource> source = sourceAt(i);
        if (!source || isBlank(source->text)) {
            continue;
        }
        QString text =
            source->isHTML ? htmlToPlainText(source->text) : collapseWhiteSpace(source->text);
        if (!text.isEmpty()) {
            return text;
        }
        result = QStringLiteral("");
    }
    return result;
}

// The first date text, in precedence order, that reads as a date: one at a time, never two
// joined, and an unreadable one is taken as missing. textAt(i) gives the i-th text or none.
template <typename TextAt>
std::optional<QDateTime> firstDate(const DateReader& dates, std::size_t count, TextAt textAt)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<QString> text = textAt(i);
        if (!text || text->isEmpty()) {
            continue;
        }
        if (std::optional<QDateTime> date = dates.read(*text)) {
            return date;
        }
    }
    return std::nullopt;
}

} // namespace tramlo::parsing
