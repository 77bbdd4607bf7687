/*
 * Checks how DateReader turns the date texts of feeds into instants, by comparing each result as
 * UTC text with milliseconds. Tables list texts to accept with their instants, texts to refuse,
 * and texts without a zone that depend on the time zone of the process. All tests but
 * oneReaderServesManyTexts() put each text through both read() and readTryingEveryPattern(), which
 * must agree. ProcessTimeZone switches the zone of the whole process for one test row and puts the
 * old one back when it goes out of scope.
 */
#include "DateReaderTest.h"

#include "parsing/DateReader.h"

#include <QTest>
#include <QTimeZone>

#include <unicode/timezone.h>

#include <ctime>

using tramlo::parsing::DateReader;

namespace {

// The instant as text, so that a failure shows both sides readably.
QString utc(const std::optional<QDateTime>& date)
{
    // An absent date becomes a text that no real date can produce, so expected failures go through
    // the same QCOMPARE as dates.
    return date ? date->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("(absent)");
}

// Puts the process in another time zone, for Qt and ICU alike, until destroyed.
class ProcessTimeZone
{
public:
    // The old value is saved in the initializer list, before use() overwrites the variable.
    explicit ProcessTimeZone(const QByteArray& zone)
        : m_previous(qgetenv("TZ"))
    {
        use(zone);
    }

    // Runs on every way out of the test, including a failed QCOMPARE or a QSKIP, both of which
    // return early.
    ~ProcessTimeZone() { use(m_previous); }

    // A copy would restore the zone a second time when destroyed, perhaps while another zone is
    // meant to be in force.
    ProcessTimeZone(const ProcessTimeZone&) = delete;
    ProcessTimeZone& operator=(const ProcessTimeZone&) = delete;

private:
    static void use(const QByteArray& zone)
    {
        // Must come first, because both calls below look at TZ to find the new zone.
        qputenv("TZ", zone);
        tzset();
        // ICU keeps a default zone of its own, which does not follow a change of TZ, so it is
        // detected again and replaced. adoptDefault() takes ownership of the new object, so
        // nothing is deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }

    QByteArray m_previous;
};

} // namespace

void DateReaderTest::readsDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // UTC, milliseconds shown

    // The six fixed patterns.
    QTest::newRow("rfc822 numeric zone") << "Mon, 02 Jan 2006 15:04:05 +0000"
                                         << "2006-01-02T15:04:05.000Z";
    // The offset is subtracted to reach UTC: 15:04:05 at -0700 is 22:04:05.
    QTest::newRow("rfc822 negative offset") << "Mon, 02 Jan 2006 15:04:05 -0700"
                                            << "2006-01-02T22:04:05.000Z";
    QTest::newRow("rfc822 GMT") << "Mon, 02 Jan 2006 15:04:05 GMT"
                                << "2006-01-02T15:04:05.000Z";
    QTest::newRow("rfc822 EST") << "Mon, 02 Jan 2006 15:04:05 EST"
                                << "2006-01-02T20:04:05.000Z";
    QTest::newRow("rfc822 PDT") << "Tue, 04 Jul 2006 15:04:05 PDT"
                                << "2006-07-04T22:04:05.000Z";
    QTest::newRow("iso offset") << "2006-01-02T15:04:05+0100"
                                << "2006-01-02T14:04:05.000Z";
    QTest::newRow("iso offset with colon") << "2006-01-02T15:04:05-05:00"
                                           << "2006-01-02T20:04:05.000Z";
    QTest::newRow("iso millis") << "2006-01-02T15:04:05.123+0000"
                                << "2006-01-02T15:04:05.123Z";
    QTest::newRow("iso millis Z") << "2006-01-02T15:04:05.789Z"
                                  << "2006-01-02T15:04:05.789Z";
    QTest::newRow("literal Z is UTC") << "2006-01-02T15:04:05Z"
                                      << "2006-01-02T15:04:05.000Z";
    // Rows without a zone expect the same clock time in UTC, so they hold only while the process
    // itself runs at offset zero. Other zones are the business of
    // zonelessTextIsReadInProcessTimeZone().
    QTest::newRow("date only, local midnight") << "2006-01-02"
                                               << "2006-01-02T00:00:00.000Z";

    QTest::newRow("lower-case names") << "mon, 02 jan 2006 15:04:05 gmt"
                                      << "2006-01-02T15:04:05.000Z";
    QTest::newRow("minus zero iso") << "2006-01-02T15:04:05-00:00"
                                    << "2006-01-02T15:04:05.000Z";
    // EST means -5 hours even in July, when the US East Coast is on daylight time: 12:00 becomes
    // 17:00, not 16:00.
    QTest::newRow("US zone in summer keeps its offset") << "Wed, 05 Jul 2006 12:00:00 EST"
                                                        << "2006-07-05T17:00:00.000Z";
    // The lower limit of accepted years, seen from inside. The row "before 1900" in the rejection
    // table is its counterpart.
    QTest::newRow("first plausible year") << "Mon, 01 Jan 1900 00:00:00 PST"
                                          << "1900-01-01T08:00:00.000Z";

    // RFC 822/2822 forms the six miss.
    QTest::newRow("one-digit day") << "Mon, 2 Jan 2006 15:04:05 +0000"
                                   << "2006-01-02T15:04:05.000Z";
    QTest::newRow("no weekday") << "02 Jan 2006 15:04:05 +0000"
                                << "2006-01-02T15:04:05.000Z";
    QTest::newRow("no weekday, one-digit day") << "2 Jan 2006 15:04:05 GMT"
                                               << "2006-01-02T15:04:05.000Z";
    QTest::newRow("no seconds") << "Mon, 02 Jan 2006 15:04 GMT"
                                << "2006-01-02T15:04:00.000Z";
    QTest::newRow("weekday without comma") << "Mon 02 Jan 2006 15:04:05 GMT"
                                           << "2006-01-02T15:04:05.000Z";
    // 2 January 2006 was a Monday. A wrong weekday neither rejects the text nor moves the date.
    QTest::newRow("weekday not checked") << "Fri, 02 Jan 2006 15:04:05 GMT"
                                         << "2006-01-02T15:04:05.000Z";
    QTest::newRow("month in capitals") << "02 JAN 2006 15:04:05 GMT"
                                       << "2006-01-02T15:04:05.000Z";
    QTest::newRow("full month name") << "Thu, 01 January 2015 10:00:00 GMT"
                                     << "2015-01-01T10:00:00.000Z";
    QTest::newRow("one-digit hour") << "Sun, 6 Sep 2009 6:07:08 +0200"
                                    << "2009-09-06T04:07:08.000Z";
    QTest::newRow("minus zero offset") << "2 Jan 2006 15:04:05 -0000"
                                       << "2006-01-02T15:04:05.000Z";
    QTest::newRow("offset with colon") << "2 Jan 2006 15:04:05 +01:00"
                                       << "2006-01-02T14:04:05.000Z";
    QTest::newRow("no zone, local time") << "2 Jan 2006 15:04:05"
                                         << "2006-01-02T15:04:05.000Z";
    QTest::newRow("surrounding white space") << "\n  Mon, 2 Jan 2006 15:04:05 GMT \t"
                                             << "2006-01-02T15:04:05.000Z";
    // Short years follow RFC 2822: 00 to 49 count from 2000, while 50 to 99 and three-digit years
    // count from 1900. So 49 gives 2049, 50 gives 1950, and 106 gives 1900 + 106 = 2006.
    QTest::newRow("two-digit year 06") << "Mon, 02 Jan 06 15:04:05 +0000"
                                       << "2006-01-02T15:04:05.000Z";
    QTest::newRow("two-digit year 49") << "02 Jan 49 15:04:05 GMT"
                                       << "2049-01-02T15:04:05.000Z";
    QTest::newRow("two-digit year 50") << "02 Jan 50 15:04:05 GMT"
                                       << "1950-01-02T15:04:05.000Z";
    QTest::newRow("two-digit year 99") << "Sat, 02 Jan 99 15:04:05 GMT"
                                       << "1999-01-02T15:04:05.000Z";
    QTest::newRow("three-digit year") << "02 Jan 106 15:04:05 GMT"
                                      << "2006-01-02T15:04:05.000Z";

    // Zone names, each read in the fallback (one-digit day keeps the six out of it).
    const struct
    {
        const char* name;
        // Hour and minute in UTC when it is 12:00 in the named zone, such as 17:00 for EST at -5
        // hours.
        const char* expected;
    } zones[] = {{"UT", "12:00"},
                 {"UTC", "12:00"},
                 {"GMT", "12:00"},
                 {"Z", "12:00"},
                 {"EST", "17:00"},
                 {"EDT", "16:00"},
                 {"CST", "18:00"},
                 {"CDT", "17:00"},
                 {"MST", "19:00"},
                 {"MDT", "18:00"},
                 {"PST", "20:00"},
                 {"PDT", "19:00"},
                 {"pst", "20:00"},
                 // The military letters: their signs were published wrong, so all read as UTC.
                 {"A", "12:00"},
                 {"I", "12:00"},
                 {"K", "12:00"},
                 {"M", "12:00"},
                 {"N", "12:00"},
                 {"Y", "12:00"},
                 {"z", "12:00"}};

    // The loop below uses a one-digit day only. This row gives a military letter together with the
    // two-digit day that the fixed patterns do accept.
    QTest::newRow("military letter, two-digit day") << "Mon, 02 Jan 2006 12:00:00 N"
                                                    << "2006-01-02T12:00:00.000Z";
    for (const auto& zone : zones) {
        // The zone name becomes part of the row name, so a failure tells which zone was misread.
        QTest::addRow("zone %s", zone.name)
            << QStringLiteral("Mon, 2 Jan 2006 12:00:00 %1").arg(QLatin1String(zone.name))
            << QStringLiteral("2006-01-02T%1:00.000Z").arg(QLatin1String(zone.expected));
    }

    // RFC 3339 / ISO 8601 forms the six miss.
    QTest::newRow("one fraction digit") << "2006-01-02T15:04:05.1Z"
                                        << "2006-01-02T15:04:05.100Z";
    // The result has milliseconds only, so digits after the third do not show.
    QTest::newRow("nine fraction digits") << "2006-01-02T15:04:05.123456789Z"
                                          << "2006-01-02T15:04:05.123Z";
    QTest::newRow("fraction and colon offset") << "2006-01-02T15:04:05.5-08:00"
                                               << "2006-01-02T23:04:05.500Z";
    // Forty digits are more than a 64-bit integer can hold, so the fraction cannot simply be read
    // as one number. The offset after it must still be found: 15:04:05 at -01:00 is 16:04:05.
    QTest::newRow("forty fraction digits")
        << "2006-01-02T15:04:05.1234567890123456789012345678901234567890-01:00"
        << "2006-01-02T16:04:05.123Z";
    // The minutes of the offset count as well: 15:04 less 5:30 is 09:34.
    QTest::newRow("half-hour offset") << "2006-01-02T15:04:05+05:30"
                                      << "2006-01-02T09:34:05.000Z";
    QTest::newRow("lower-case t and z") << "2006-01-02t15:04:05z"
                                        << "2006-01-02T15:04:05.000Z";
    QTest::newRow("space for T") << "2006-01-02 15:04:05Z"
                                 << "2006-01-02T15:04:05.000Z";
    QTest::newRow("space for T with offset") << "2006-01-02 15:04:05 +0000"
                                             << "2006-01-02T15:04:05.000Z";
    QTest::newRow("no seconds iso") << "2006-01-02T15:04Z"
                                    << "2006-01-02T15:04:00.000Z";
    QTest::newRow("no seconds, offset") << "2006-01-02T15:04+01:00"
                                        << "2006-01-02T14:04:00.000Z";
    QTest::newRow("hours-only offset") << "2006-01-02T15:04:05+01"
                                       << "2006-01-02T14:04:05.000Z";
    QTest::newRow("no zone iso, local time") << "2006-01-02T15:04:05"
                                             << "2006-01-02T15:04:05.000Z";
    QTest::newRow("comma fraction") << "2006-01-02T15:04:05,25Z"
                                    << "2006-01-02T15:04:05.250Z";
    // Adding the hour carries through day, month and year: 23:30 on 31 December becomes 00:30 on 1
    // January.
    QTest::newRow("offset crosses the year") << "2005-12-31T23:30:00-01:00"
                                             << "2006-01-01T00:30:00.000Z";
    // Goes with the rejected 29 February 2006: the day is valid in leap years only.
    QTest::newRow("leap day") << "2024-02-29T12:00:00Z"
                              << "2024-02-29T12:00:00.000Z";
}

void DateReaderTest::readsDate()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const DateReader reader;
    const std::optional<QDateTime> date = reader.read(text);
    QCOMPARE(utc(date), expected);
    // Safe to dereference, since an absent date has already failed the comparison above and left
    // the function. The result must be held in UTC itself, not just name the same instant in
    // another zone.
    QVERIFY(date->timeSpec() == Qt::UTC);
    // The shortcut that skips patterns which cannot match must never change a result.
    QCOMPARE(utc(reader.readTryingEveryPattern(text)), expected);
}

void DateReaderTest::rejectsUnreadableOrWrongDate_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("white space") << " \n\t ";
    QTest::newRow("free text") << "yesterday afternoon";
    // A lenient calendar would roll this over to 3 March. The reader must refuse it instead.
    QTest::newRow("31 February rfc822") << "Tue, 31 Feb 2006 15:04:05 GMT";
    QTest::newRow("30 February iso") << "2006-02-30";
    QTest::newRow("29 February, no leap year") << "2006-02-29T10:00:00Z";
    QTest::newRow("month 13") << "2006-13-01T00:00:00Z";
    QTest::newRow("day 32") << "32 Jan 2006 15:04:05 GMT";
    QTest::newRow("hour 25") << "2006-01-02T25:00:00Z";
    QTest::newRow("minute 60") << "2 Jan 2006 15:60:00 GMT";
    QTest::newRow("unknown month") << "02 Foo 2006 15:04:05 GMT";
    QTest::newRow("month in another language") << "02 Janv 2006 15:04:05 GMT";
    QTest::newRow("unknown zone") << "2 Jan 2006 15:04:05 XYZ";
    // The other military letters tried in readsDate_data() read as UTC, so this one must not slip
    // in with them.
    QTest::newRow("J, the military letter that names no zone") << "2 Jan 2006 15:04:05 J";
    QTest::newRow("offset past a day") << "2 Jan 2006 15:04:05 +2500";
    // An offset has to be complete. The accepted table has +01, +0100 and +01:00, but half a
    // minute field or three digits is no offset.
    QTest::newRow("offset cut short") << "2006-01-02T15:04:05+00:0";
    QTest::newRow("offset three digits") << "2 Jan 2006 15:04:05 +010";
    // The rule for short years belongs to the RFC 822 forms. An ISO date needs all four digits, or
    // 06-01-02 could be read in more than one order.
    QTest::newRow("two-digit year iso") << "06-01-02";
    QTest::newRow("two-digit year iso with time") << "06-01-02T15:04:05Z";
    // Well formed and a real calendar day, but its year is below the 1900 limit, so it counts as
    // no date.
    QTest::newRow("year 1 placeholder") << "0001-01-01T00:00:00Z";
    QTest::newRow("before 1900") << "Tue, 04 Jul 1899 15:04:05 PDT";
    QTest::newRow("long fraction, bad offset")
        << "2006-01-02T15:04:05.12377777777777777777777777777777777777777777777777+0D00";
    // U+0663 is a digit to Unicode, and QChar::isDigit() accepts it, but only ASCII digits may
    // form a fraction.
    QTest::newRow("long run of other digits")
        << QString(u"2006-01-02T15:04:05."_qs + QString(40, QChar(0x0663)) + u"Z"_qs);
    QTest::newRow("seconds with three digits") << "2006-01-02T15:04:055";
    // The whole text must be used up. Only white space may surround a date, as a row in
    // readsDate_data() shows.
    QTest::newRow("trailing junk") << "2006-01-02T15:04:05Zjunk";
    QTest::newRow("trailing junk rfc822") << "Mon, 02 Jan 2006 15:04:05 GMT and more";
    QTest::newRow("dot without fraction") << "2006-01-02T15:04:05.Z";
    QTest::newRow("one-digit month iso") << "2006-1-2";
    QTest::newRow("number only") << "1136214245";
    QTest::newRow("time only") << "15:04:05";
}

void DateReaderTest::rejectsUnreadableOrWrongDate()
{
    QFETCH(QString, text);
    const DateReader reader;
    QCOMPARE(utc(reader.read(text)), QStringLiteral("(absent)"));
    // The slow way must refuse the text too, otherwise the shortcut would be hiding a date that
    // some pattern can read.
    QCOMPARE(utc(reader.readTryingEveryPattern(text)), QStringLiteral("(absent)"));
}

void DateReaderTest::oneReaderServesManyTexts()
{
    // The formatters keep working state between calls; an earlier text must not leak into a
    // later result.
    const DateReader reader;
    // The order of the calls matters: each text differs from the one before in what could be left
    // over, first of all this offset of one hour.
    QCOMPARE(utc(reader.read(QStringLiteral("Mon, 02 Jan 2006 15:04:05 +0100"))),
             QStringLiteral("2006-01-02T14:04:05.000Z"));
    // A failed read in between may leave fields half set.
    QCOMPARE(utc(reader.read(QStringLiteral("Tue, 31 Feb 2006 15:04:05 GMT"))),
             QStringLiteral("(absent)"));
    // With the earlier +0100 still in force this would come out as 23:00 on 28 February.
    QCOMPARE(utc(reader.read(QStringLiteral("Wed, 01 Mar 2006 00:00:00 GMT"))),
             QStringLiteral("2006-03-01T00:00:00.000Z"));
    // Sets milliseconds and a time of day, neither of which the date-only text after it mentions.
    // Both must be zero again there.
    QCOMPARE(utc(reader.read(QStringLiteral("2006-01-02T15:04:05.250Z"))),
             QStringLiteral("2006-01-02T15:04:05.250Z"));
    QCOMPARE(utc(reader.read(QStringLiteral("2006-01-03"))),
             QStringLiteral("2006-01-03T00:00:00.000Z"));
}

void DateReaderTest::shortcutNeverChangesResult()
{
    // Near misses of every form: where a cheap look at the text decides wrongly which patterns
    // to ask, or the common forms are read wrongly without ICU, the two ways part.
    const QStringList bases = {
        QStringLiteral("Mon, 02 Jan 2006 15:04:05 +0000"),
        QStringLiteral("Mon, 2 Jan 2006 15:04:05 GMT"),
        QStringLiteral("Wed, 05 Jul 2006 12:00:00 EST"),
        QStringLiteral("Sun, 31 Dec 2006 23:59:59 -1200"),
        QStringLiteral("Tue, 04 Jul 2006 15:04:05 +01:00"),
        QStringLiteral("Tue, 04 Jul 2006 15:04:05 UTC"),
        QStringLiteral("2006-01-02T15:04:05Z"),
        QStringLiteral("2006-01-02T15:04:05.123456+05:30"),
        QStringLiteral("2006-01-02T15:04:05.1-0800"),
        QStringLiteral("2006-01-02"),
    };
    const DateReader reader;
    for (const QString& base : bases) {
        // Ten fixed changes to each base: white space at the ends, letter case, a character cut
        // from either end, and separators swapped. All matches are replaced, so the T in GMT or
        // UTC goes as well.
        QStringList variants = {base,
                                u' ' + base,
                                base + u' ',
                                base.toLower(),
                                base.toUpper(),
                                base.chopped(1),
                                base.mid(1),
                                QString(base).replace(u'T', u' '),
                                QString(base).replace(u':', u'.'),
                                QString(base).replace(u',', u' ')};
        for (qsizetype i = 0; i < base.size(); ++i) {
            // For each position, one text with a 9 put there and one with that character removed.
            // For "2006-01-02" these include "2006-91-02" and "206-01-02", and its ten characters
            // bring it to 10 + 20 = 30 variants.
            variants << QString(base).replace(i, 1, u'9') << QString(base).remove(i, 1);
        }
        for (const QString& text : std::as_const(variants)) {
            // There is no expected date here: two absent results agree as well as two equal ones.
            // Whether a date is right is for the tables to show.
            QVERIFY2(utc(reader.read(text)) == utc(reader.readTryingEveryPattern(text)),
                     qPrintable(text));
        }
    }
}

void DateReaderTest::zonelessTextIsReadInProcessTimeZone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Midnight at +05:30 is 18:30 UTC on the day before, so even the date changes.
    QTest::newRow("date only") << "2006-01-02"
                               << "2006-01-01T18:30:00.000Z";
    QTest::newRow("iso without zone") << "2006-01-02T15:04:05"
                                      << "2006-01-02T09:34:05.000Z";
    QTest::newRow("iso with space, no zone") << "2006-01-02 15:04:05"
                                             << "2006-01-02T09:34:05.000Z";
    QTest::newRow("rfc822 without zone") << "2 Jan 2006 15:04:05"
                                         << "2006-01-02T09:34:05.000Z";
    // From here on the texts name UTC themselves, so the zone of the process must not touch them.
    QTest::newRow("literal Z stays UTC") << "2006-01-02T15:04:05Z"
                                         << "2006-01-02T15:04:05.000Z";
    QTest::newRow("lower-case z stays UTC") << "2006-01-02t15:04:05z"
                                            << "2006-01-02T15:04:05.000Z";
    QTest::newRow("GMT stays UTC") << "Mon, 02 Jan 2006 15:04:05 GMT"
                                   << "2006-01-02T15:04:05.000Z";
}

void DateReaderTest::zonelessTextIsReadInProcessTimeZone()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Declared before the reader, so the zone is in force whether the reader takes it when built
    // or when reading, and is restored only after the reader is gone.
    const ProcessTimeZone india("Asia/Kolkata"); // +05:30 all year
    // Without data for this zone the process would run in some other one, and the expected times
    // would not apply.
    if (QTimeZone::systemTimeZoneId() != "Asia/Kolkata") {
        QSKIP("this system has no Asia/Kolkata time zone");
    }
    const DateReader reader;
    QCOMPARE(utc(reader.read(text)), expected);
    QCOMPARE(utc(reader.readTryingEveryPattern(text)), expected);
}
