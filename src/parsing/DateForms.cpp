#include "DateForms.h"

#include "AsciiText.h"

#include <QStringView>
#include <QTime>

#include <algorithm>
#include <array>

namespace tramlo::parsing {

namespace {

// A written year outside this range is a misreading (two digits taken as a full year, a
// placeholder such as 0001), never a real publication date. Before 1900 ICU would also read US
// zone names as the local mean time of their cities.
constexpr int firstPlausibleYear = 1900;
constexpr int lastPlausibleYear = 9999;

} // namespace

bool isPlausibleYear(int year)
{
    return year >= firstPlausibleYear && year <= lastPlausibleYear;
}

namespace {

// A small reader over the text for the fallback grammars.
class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    char16_t peek() const { return atEnd() ? char16_t(0) : m_text[m_pos].unicode(); }

    bool take(char16_t c)
    {
        if (!atEnd() && peek() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Skips white space; says how much there was.
    qsizetype skipSpace()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && m_text[m_pos].isSpace()) {
            ++m_pos;
        }
        return m_pos - start;
    }

    // Reads a number of minDigits..maxDigits ASCII digits, or -1 (nothing consumed).
    int number(int minDigits, int maxDigits, int* digitCount = nullptr)
    {
        int value = 0;
        int count = 0;
        while (count < maxDigits && !atEnd() && isAsciiDigit(peek())) {
            value = value * 10 + (peek() - u'0');
            ++m_pos;
            ++count;
        }
        if (count < minDigits) {
            m_pos -= count;
            return -1;
        }
        if (digitCount) {
            *digitCount = count;
        }
        return value;
    }

    QStringView letters()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isAsciiLetter(peek())) {
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// 1..12 for an English month name or its three-letter abbreviation, any case; else 0.
int monthNumber(QStringView word)
{
    static constexpr std::array<const char*, 12> names = {"january",
                                                          "february",
                                                          "march",
                                                          "april",
                                                          "may",
                                                          "june",
                                                          "july",
                                                          "august",
                                                          "september",
                                                          "october",
                                                          "november",
                                                          "december"};
    for (int m = 0; m < 12; ++m) {
        const char* name = names[m];
        if (word.size() == 3) {
            if (asciiLower(word[0].unicode()) == char16_t(name[0]) &&
                asciiLower(word[1].unicode()) == char16_t(name[1]) &&
                asciiLower(word[2].unicode()) == char16_t(name[2])) {
                return m + 1;
            }
        } else if (equalsIgnoringCase(word, name)) {
            return m + 1;
        }
    }
    return 0;
}

// Seconds east of UTC for the zone names of RFC 822, or absent. The one-letter military zones
// other than Z had their signs published the wrong way round, so nothing says which hour a
// writer meant: RFC 5322 reads them as UTC ("-0000"), and so do we. "J" names no zone.
std::optional<int> namedZoneOffset(QStringView name)
{
    if (name.size() == 1) {
        const char16_t letter = asciiLower(name[0].unicode());
        if (letter >= u'a' && letter <= u'z' && letter != u'j') {
            return 0;
        }
        return std::nullopt;
    }

    struct Zone
    {
        const char* name;
        int hours;
    };

    static constexpr std::array<Zone, 12> zones = {{{"ut", 0},
                                                    {"utc", 0},
                                                    {"gmt", 0},
                                                    {"z", 0},
                                                    {"est", -5},
                                                    {"edt", -4},
                                                    {"cst", -6},
                                                    {"cdt", -5},
                                                    {"mst", -7},
                                                    {"mdt", -6},
                                                    {"pst", -8},
                                                    {"pdt", -7}}};
    for (const Zone& zone : zones) {
        if (equalsIgnoringCase(name, zone.name)) {
            return zone.hours * 3600;
        }
    }
    return std::nullopt;
}

// "+hhmm", "+hh:mm" or "+hh" after the sign: seconds east of UTC, or absent.
std::optional<int> numericOffset(Scanner& in, bool allowHoursOnly)
{
    int sign = 0;
    if (in.take(u'+')) {
        sign = 1;
    } else if (in.take(u'-') || in.take(u'\u2212')) {
        sign = -1;
    } else {
        return std::nullopt;
    }
    const int hours = in.number(2, 2);
    if (hours < 0 || hours > 23) {
        return std::nullopt;
    }
    int minutes = 0;
    if (in.take(u':')) {
        minutes = in.number(2, 2);
        if (minutes < 0) {
            return std::nullopt;
        }
    } else if (isAsciiDigit(in.peek())) {
        minutes = in.number(2, 2);
        if (minutes < 0) {
            return std::nullopt;
        }
    } else if (!allowHoursOnly) {
        return std::nullopt;
    }
    if (minutes > 59) {
        return std::nullopt;
    }
    return sign * (hours * 3600 + minutes * 60);
}

// The instant of a written date and time; a missing offset means the process's time zone.
std::optional<QDateTime> instant(int year,
                                 int month,
                                 int day,
                                 int hour,
                                 int minute,
                                 int second,
                                 int millisecond,
                                 std::optional<int> offsetSeconds)
{
    if (!isPlausibleYear(year)) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid() || month < 1 || month > 12) {
        return std::nullopt;
    }
    if (offsetSeconds) {
        return QDateTime(date, time, Qt::UTC).addSecs(-*offsetSeconds);
    }
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local.toUTC();
}

// The value of the digits at text[from, from + count), or -1 when one is not a digit.
int digitsAt(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (!isAsciiDigit(c)) {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "+hhmm" or "+hh:mm" filling the whole of the text: seconds east of UTC, or absent.
std::optional<int> wholeOffset(QStringView zone)
{
    if (zone.size() != 5 && zone.size() != 6) {
        return std::nullopt;
    }
    const char16_t sign = zone[0].unicode();
    if ((sign != u'+' && sign != u'-') || (zone.size() == 6 && zone[3] != u':')) {
        return std::nullopt;
    }
    const int hours = digitsAt(zone, 1, 2);
    const int minutes = digitsAt(zone, zone.size() - 2, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        return std::nullopt;
    }
    return (sign == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
}

bool isWeekdayAbbreviation(QStringView word)
{
    for (const char* name : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
        if (equalsIgnoringCase(word, name)) {
            return true;
        }
    }
    return false;
}

bool isUpperCase(QStringView word)
{
    for (const QChar c : word) {
        if (c.unicode() < u'A' || c.unicode() > u'Z') {
            return false;
        }
    }
    return true;
}

} // namespace

// The forms nearly every feed writes, read without ICU: "Mon, 02 Jan 2006 15:04:05 +0000" (or
// a one-digit day; GMT, UT, UTC, Z, a US zone name) and
// "2006-01-02T15:04:05[.fraction](Z|+01:00|+0100)". Only a text whose every field is in range
// is read here, so the instant is the one the fixed patterns and the fallback, asked in turn,
// would give; anything else is left to them. fuzz_date checks this against asking ICU.
std::optional<QDateTime> readCommonDateForm(QStringView text)
{
    // "Mon, 2 Jan ..." (a one-digit day) is laid out one place to the left.
    const qsizetype shift = text.size() > 6 && text[6] == u' ' ? -1 : 0;
    if (text.size() >= 28 + shift && text[3] == u',' && text[4] == u' ' &&
        text[7 + shift] == u' ' && text[11 + shift] == u' ' && text[16 + shift] == u' ' &&
        text[19 + shift] == u':' && text[22 + shift] == u':' && text[25 + shift] == u' ') {
        if (!isWeekdayAbbreviation(text.first(3))) {
            return std::nullopt;
        }
        const QStringView zone = text.sliced(26 + shift);
        std::optional<int> offset = wholeOffset(zone);
        if (!offset && isUpperCase(zone)) {
            offset = namedZoneOffset(zone);
        }
        const int day = digitsAt(text, 5, 2 + shift);
        const int month = monthNumber(text.sliced(8 + shift, 3));
        const int year = digitsAt(text, 12 + shift, 4);
        const int hour = digitsAt(text, 17 + shift, 2);
        const int minute = digitsAt(text, 20 + shift, 2);
        const int second = digitsAt(text, 23 + shift, 2);
        if (!offset || day < 1 || month == 0 || year < 0 || hour < 0 || hour > 23 || minute < 0 ||
            minute > 59 || second < 0 || second > 59) {
            return std::nullopt;
        }
        return instant(year, month, day, hour, minute, second, 0, offset);
    }
    if (text.size() >= 20 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' &&
        text[13] == u':' && text[16] == u':') {
        // Fraction digits past the millisecond are dropped, as ICU and the fallback do.
        constexpr qsizetype mostFractionDigits = 9;
        int millisecond = 0;
        QStringView zone = text.sliced(19);
        if (zone.size() >= 3 && zone[0] == u'.') {
            qsizetype digits = 1;
            while (digits < zone.size() && isAsciiDigit(zone[digits].unicode())) {
                ++digits;
            }
            --digits;
            if (digits == 0 || digits > mostFractionDigits) {
                return std::nullopt;
            }
            millisecond = digitsAt(zone, 1, std::min<qsizetype>(digits, 3));
            for (qsizetype d = digits; d < 3; ++d) {
                millisecond *= 10;
            }
            zone = zone.sliced(1 + digits);
        }
        const std::optional<int> offset = zone == u"Z" ? std::optional<int>(0) : wholeOffset(zone);
        const int year = digitsAt(text, 0, 4);
        const int month = digitsAt(text, 5, 2);
        const int day = digitsAt(text, 8, 2);
        const int hour = digitsAt(text, 11, 2);
        const int minute = digitsAt(text, 14, 2);
        const int second = digitsAt(text, 17, 2);
        if (!offset || year < 0 || month < 1 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
            minute > 59 || second < 0 || second > 59) {
            return std::nullopt;
        }
        return instant(year, month, day, hour, minute, second, millisecond, offset);
    }
    return std::nullopt;
}

// RFC 822/2822: [weekday[,]] d[d] month yy[yy] hh:mm[:ss] [zone]
std::optional<QDateTime> readRFC822Date(QStringView text)
{
    Scanner in(text);
    in.skipSpace();
    if (isAsciiLetter(in.peek())) {
        const QStringView weekday = in.letters();
        if (weekday.size() < 2) {
            return std::nullopt;
        }
        const bool comma = in.take(u',');
        if (in.skipSpace() == 0 && !comma) {
            return std::nullopt;
        }
    }
    const int day = in.number(1, 2);
    if (day < 0 || in.skipSpace() == 0) {
        return std::nullopt;
    }
    const int month = monthNumber(in.letters());
    if (month == 0 || in.skipSpace() == 0) {
        return std::nullopt;
    }
    int yearDigits = 0;
    int year = in.number(2, 4, &yearDigits);
    if (year < 0 || in.skipSpace() == 0) {
        return std::nullopt;
    }
    if (yearDigits == 2) {
        year += year < 50 ? 2000 : 1900;
    } else if (yearDigits == 3) {
        year += 1900;
    }
    const int hour = in.number(1, 2);
    if (hour < 0 || !in.take(u':')) {
        return std::nullopt;
    }
    const int minute = in.number(2, 2);
    if (minute < 0) {
        return std::nullopt;
    }
    int second = 0;
    if (in.take(u':')) {
        second = in.number(2, 2);
        if (second < 0) {
            return std::nullopt;
        }
    }
    in.skipSpace();
    std::optional<int> offset;
    if (in.peek() == u'+' || in.peek() == u'-') {
        offset = numericOffset(in, false);
        if (!offset) {
            return std::nullopt;
        }
    } else if (!in.atEnd()) {
        offset = namedZoneOffset(in.letters());
        if (!offset) {
            return std::nullopt;
        }
    }
    in.skipSpace();
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return instant(year, month, day, hour, minute, second, 0, offset);
}

// RFC 3339 / ISO 8601: yyyy-mm-dd[(T|t| )hh:mm[:ss[.fraction]][ ][Z|z|+hh:mm|+hhmm|+hh]]
std::optional<QDateTime> readISO8601Date(QStringView text)
{
    Scanner in(text);
    in.skipSpace();
    const int year = in.number(4, 4);
    if (year < 0 || !in.take(u'-')) {
        return std::nullopt;
    }
    const int month = in.number(2, 2);
    if (month < 0 || !in.take(u'-')) {
        return std::nullopt;
    }
    const int day = in.number(2, 2);
    if (day < 0) {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    std::optional<int> offset;
    if (in.take(u'T') || in.take(u't') || in.take(u' ')) {
        hour = in.number(2, 2);
        if (hour < 0 || !in.take(u':')) {
            return std::nullopt;
        }
        minute = in.number(2, 2);
        if (minute < 0) {
            return std::nullopt;
        }
        if (in.take(u':')) {
            second = in.number(2, 2);
            if (second < 0) {
                return std::nullopt;
            }
            if (in.take(u'.') || in.take(u',')) {
                int scale = 100;
                int digits = 0;
                while (isAsciiDigit(in.peek())) {
                    millisecond += (in.peek() - u'0') * scale;
                    scale /= 10;
                    ++digits;
                    in.take(in.peek());
                }
                if (digits == 0) {
                    return std::nullopt;
                }
            }
        }
        in.skipSpace();
        if (in.take(u'Z') || in.take(u'z')) {
            offset = 0;
        } else if (in.peek() == u'+' || in.peek() == u'-' || in.peek() == u'\u2212') {
            offset = numericOffset(in, true);
            if (!offset) {
                return std::nullopt;
            }
        }
    }
    in.skipSpace();
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return instant(year, month, day, hour, minute, second, millisecond, offset);
}

} // namespace tramlo::parsing
