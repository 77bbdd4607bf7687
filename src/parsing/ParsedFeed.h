#pragma once

// What one feed document says: plain values, no behaviour.

#include <QDateTime>
#include <QString>

#include <optional>

namespace tramlo::parsing {

struct ParsedEntry
{
    QString title;                      // never empty: "Untitled" stands in
    QString link;                       // may be empty
    std::optional<QString> description; // plain text; absent when the entry had none
    std::optional<QDateTime> pubDate;   // UTC; absent when the date text was unreadable
};

} // namespace tramlo::parsing
