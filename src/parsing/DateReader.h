#pragma once

// Reads the publication date a feed writes as text; knows nothing of XML.

#include <QDateTime>
#include <QString>

#include <optional>

namespace tramlo::parsing {

// Six fixed patterns are tried first, in order, strictly, with the en_US_POSIX locale:
//   1 "EEE, dd MMM yyyy HH:mm:ss Z"    2 "EEE, dd MMM yyyy HH:mm:ss z"
//   3 "yyyy-MM-dd'T'HH:mm:ssZ"         4 "yyyy-MM-dd'T'HH:mm:ss.SSSZ"
//   5 "yyyy-MM-dd'T'HH:mm:ss'Z'"       6 "yyyy-MM-dd"
// A trailing literal Z means UTC. What they miss is read by a fallback for the forms feeds
// really write: RFC 822/2822 (one-digit day, no weekday, no seconds, two-digit years, US zone
// names, numeric offsets) and RFC 3339 / ISO 8601 (any fraction, offsets with or without a
// colon, lower-case t and z, a space for T). A result with a year outside 1900..9999 is taken
// as a misreading (a two-digit year read as the year 6) and never returned.
//
// Holds nothing itself: any number of readers may be used on any threads at once. The ICU
// formatters for the fixed patterns are built on a thread's first text that the hand-written
// forms cannot read, and kept for that thread's later texts.
class DateReader
{
public:
    // The instant (UTC, millisecond precision) the text denotes, or absent. A text without a
    // zone is read in the process's time zone.
    std::optional<QDateTime> read(const QString& text) const;

    // The same as read(), but asks every fixed pattern in turn instead of only those that can
    // possibly read the text. Slower; it exists so that tests and fuzzers can check that the
    // shortcut in read() never changes a result.
    std::optional<QDateTime> readTryingEveryPattern(const QString& text) const;
};

} // namespace tramlo::parsing
