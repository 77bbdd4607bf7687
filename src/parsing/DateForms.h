#pragma once

// The date forms feeds really write, read by hand (no ICU, no state): cheap enough to try on
// every date text before any ICU formatter is asked.

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace tramlo::parsing {

// Whether a written year can be a publication date: outside 1900..9999 it is a misreading (two
// digits taken as a full year, a placeholder such as 0001).
bool isPlausibleYear(int year);

// "Mon, 02 Jan 2006 15:04:05 +0000" (or a one-digit day; GMT, UT, UTC, Z, a US zone name) and
// "2006-01-02T15:04:05[.fraction](Z|+01:00|+0100)", every field in range; anything else absent.
std::optional<QDateTime> readCommonDateForm(QStringView text);

// RFC 822/2822: [weekday[,]] d[d] month yy[yy] hh:mm[:ss] [zone].
std::optional<QDateTime> readRFC822Date(QStringView text);

// RFC 3339 / ISO 8601: yyyy-mm-dd[(T|t| )hh:mm[:ss[.fraction]][ ][Z|z|+hh:mm|+hhmm|+hh]].
std::optional<QDateTime> readISO8601Date(QStringView text);

} // namespace tramlo::parsing
