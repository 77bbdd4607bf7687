#include "DateReader.h"

#include "AsciiText.h"
#include "DateForms.h"

#include <QStringView>
#include <QTime>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tramlo::parsing {

namespace {

constexpr std::array<const char*, 6> fixedPatterns = {
    "EEE, dd MMM yyyy HH:mm:ss Z",
    "EEE, dd MMM yyyy HH:mm:ss z",
    "yyyy-MM-dd'T'HH:mm:ssZ",
    "yyyy-MM-dd'T'HH:mm:ss.SSSZ",
    "yyyy-MM-dd'T'HH:mm:ss'Z'",
    "yyyy-MM-dd",
};
constexpr int literalZPattern = 4; // index of "...ss'Z'": its Z is UTC, not decoration
constexpr int dateOnlyPattern = 5; // the one pattern that reads a text without a zone
constexpr unsigned everyPattern = (1u << fixedPatterns.size()) - 1;

// The fixed patterns that can possibly read the text, as a bit set, from a glance at its
// characters; asking ICU is what costs. Patterns 1-2 start with a weekday name, 3-6 with a
// digit; 3-5 need the literal T, and 6 cannot read a text with a T. (Looking further is unsafe:
// ICU's strict mode still lets a text end before some literals.) Anything that starts otherwise
// (ICU skips leading white space) is left to all six.
unsigned possiblePatterns(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    const char16_t first = text.front().unicode();
    if (isAsciiLetter(first)) {
        return 0b000011;
    }
    if (!isAsciiDigit(first)) {
        return everyPattern;
    }
    return text.contains(u'T') ? 0b011100 : 0b100000;
}

// ICU 72 divides by zero (SIGFPE) on a fractional second of 35 digits or more and computes
// nonsense past 12, and it counts any script's decimal digits. No real date has such a run, so
// a text that holds one is left to the fallback, which reads any number of fraction digits.
constexpr qsizetype longestDigitRunForICU = 12;

bool hasLongDigitRun(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isDigit() ? run + 1 : 0;
        if (run > longestDigitRunForICU) {
            return true;
        }
    }
    return false;
}

// The six fixed patterns, built on a thread's first text that the hand-written forms cannot
// read: most documents never need them, and building them is the one costly step.
class FixedPatterns
{
public:
    FixedPatterns()
    {
        const icu::Locale posix("en_US_POSIX");
        for (std::size_t i = 0; i < fixedPatterns.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(
                icu::UnicodeString(fixedPatterns[i], -1, US_INV), posix, status);
            if (U_FAILURE(status)) {
                continue; // no ICU data: the fallback still reads the common forms
            }
            format->setLenient(false);
            if (i == literalZPattern) {
                format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
            }
            std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
            calendar->setLenient(false);
            // Proleptic Gregorian, as Qt counts: ICU would switch to the Julian calendar
            // before 1582 and put old dates days away from what the fallback reads.
            if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
                UErrorCode changeStatus = U_ZERO_ERROR;
                gregorian->setGregorianChange(-std::numeric_limits<UDate>::max(), changeStatus);
            }
            m_patterns[i] = {std::move(format), std::move(calendar)};
        }
    }

    // One set per thread: ICU's formatters and calendars keep state between parses, so a set
    // is never shared, and it outlives every document the thread reads.
    static FixedPatterns& forThisThread()
    {
        thread_local FixedPatterns patterns;
        return patterns;
    }

    std::optional<QDateTime> read(std::size_t index, const icu::UnicodeString& text)
    {
        Pattern& pattern = m_patterns[index];
        if (!pattern.format) {
            return std::nullopt;
        }
        // A zone read from an earlier text is left in the calendar by ICU; a zoneless text
        // must not be read in it. Only a date alone is read without a zone, in the process's
        // zone as it is now: the set outlives any zone change.
        if (index == dateOnlyPattern) {
            pattern.calendar->adoptTimeZone(icu::TimeZone::createDefault());
        } else {
            pattern.calendar->setTimeZone(pattern.format->getTimeZone());
        }
        pattern.calendar->clear();
        icu::ParsePosition position(0);
        pattern.format->parse(text, *pattern.calendar, position);
        if (position.getErrorIndex() != -1 || position.getIndex() != text.length()) {
            return std::nullopt; // the pattern must read the whole text
        }
        // ICU lets a text end before a pattern's final literal, and would read a zoneless
        // "2006-01-02T15:04:05" as UTC here: the Z must really be there.
        if (index == literalZPattern && !text.endsWith(icu::UnicodeString(u'Z'))) {
            return std::nullopt;
        }
        UErrorCode status = U_ZERO_ERROR;
        const UDate millis = pattern.calendar->getTime(status);
        const int year = pattern.calendar->get(UCAL_EXTENDED_YEAR, status);
        if (U_FAILURE(status) || !isPlausibleYear(year)) {
            return std::nullopt;
        }
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(millis)), Qt::UTC);
    }

private:
    struct Pattern
    {
        std::unique_ptr<icu::SimpleDateFormat> format;
        std::unique_ptr<icu::Calendar> calendar; // reused for every parse: ICU would clone one
    };

    std::array<Pattern, fixedPatterns.size()> m_patterns;
};

// The fixed patterns allowed by `candidates` in order, then the fallback grammars.
std::optional<QDateTime> readWithPatterns(const QString& text, unsigned candidates)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (hasLongDigitRun(text)) {
        candidates = 0;
    }
    if (candidates != 0) {
        FixedPatterns& patterns = FixedPatterns::forThisThread();
        // A read-only alias: no copy of the text.
        const icu::UnicodeString unicodeText(
            false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
        for (std::size_t i = 0; i < fixedPatterns.size(); ++i) {
            if (candidates & (1u << i)) {
                if (auto result = patterns.read(i, unicodeText)) {
                    return result;
                }
            }
        }
    }
    const QStringView view(text);
    if (auto result = readRFC822Date(view)) {
        return result;
    }
    return readISO8601Date(view);
}

} // namespace

std::optional<QDateTime> DateReader::read(const QString& text) const
{
    if (auto common = readCommonDateForm(text)) {
        return common;
    }
    return readWithPatterns(text, possiblePatterns(text));
}

std::optional<QDateTime> DateReader::readTryingEveryPattern(const QString& text) const
{
    return readWithPatterns(text, everyPattern);
}

} // namespace tramlo::parsing
