#pragma once

// Reads the publication date a feed writes as text; knows nothing of XML.

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tramlo::parsing {

class DateReader
{
public:
    // Builds the date formatters once; reuse one reader for a whole document (or longer).
    DateReader();
    ~DateReader();
    DateReader(const DateReader&) = delete;
    DateReader& operator=(const DateReader&) = delete;

    // The instant (UTC) the text denotes, or absent. A text without a zone is read in the
    // process's time zone.
    std::optional<QDateTime> read(const QString& text) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tramlo::parsing
