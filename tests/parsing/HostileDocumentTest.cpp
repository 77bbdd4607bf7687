// Documents built to hurt a feed reader: each is read to a stated outcome, and a hang guard
// fails the case (instead of the whole run timing out) if one never finishes.

#include "support/HostileDocuments.h"
#include "support/TestMain.h"

#include "parsing/FeedDiscovery.h"
#include "parsing/JSONItemLimit.h"
#include "parsing/MarkupLimits.h"
#include "parsing/ParsedFeed.h"
#include "parsing/XMLEventSource.h"

#include <QFile>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace tramlo::parsing;
namespace hostile = tramlo::test::hostile;

// Qt Test pairs each slot with the `_data` slot of the same name, so the two must be renamed
// together. The cases go from whole documents read by readFeedDocument, through the parse budget
// and the two cuts made on raw bytes, to link discovery in web pages. The class is declared in a
// .cpp file, so its moc output has to be included at the end, after the full definition.
class HostileDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsToAStatedOutcome_data();
    void readsToAStatedOutcome();
    void parseStopsPastItsBudget_data();
    void parseStopsPastItsBudget();
    void markupIsLimitedBeforeParsing_data();
    void markupIsLimitedBeforeParsing();
    void documentNeedingNoLimitIsNotCopied();
    void jsonItemsAreCutBeforeParsing_data();
    void jsonItemsAreCutBeforeParsing();
    void pageWithManyLinksGivesEachOnce();
    void crowdedLinkTagIsStillFound();
};

namespace {

// Far beyond any honest parse of these documents, even under a sanitizer on a loaded machine.
constexpr auto hangGuard = std::chrono::seconds(60);

// Runs `work` on a thread of its own; nullopt when it has not finished in time (the thread is
// then left behind: nothing can stop it, and the process ends with the run).
template <typename Result, typename Work>
std::optional<Result> finishedInTime(Work work)
{
    // Shared, because the thread may still be running after this function has given up and
    // returned; a promise on the stack would be gone by the time set_value is called.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    // `work` is moved into the thread, but whatever it refers to must live as long as the thread
    // does. Callers therefore capture by value.
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    // Dropping a future that came from a promise does not block, unlike one from std::async, so
    // the timeout path really returns.
    if (future.wait_for(hangGuard) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

QByteArray fixture(const char* name)
{
    // The directory macro is joined to the literal at compile time, so it must itself expand to a
    // string literal.
    QFile file(QStringLiteral(TRAMLO_FIXTURES_DIR "/hostile/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // Ends the whole run: returning an empty array would show up as a puzzling parse failure
        // instead.
        qFatal("missing fixture %s", name);
    }
    return file.readAll();
}

const QUrl base(QStringLiteral("https://harbour.example/feed.xml"));

// Counts what a parse delivers.
struct Tally : XMLEventHandler
{
    // Counts elements only. The parse budget also charges for attributes, so this tally can be
    // well below the budget when a parse stops.
    void startElement(const XMLName&, const XMLAttributes&) override { ++elements; }

    void endElement(const XMLName&) override {}

    // Adds up sizes, since a parser may deliver one run of text in several pieces.
    void characters(QByteArrayView utf8) override { textBytes += utf8.size(); }

    int elements = 0;
    qsizetype textBytes = 0;
};

} // namespace

void HostileDocumentTest::readsToAStatedOutcome_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("feedTitle");
    // An empty list also skips the check of the first and last entry, which is what keeps front()
    // and back() off an empty result.
    QTest::addColumn<QStringList>("titles"); // of the first and the last entry kept; empty: none
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<int>("entriesLeftOut");
    QTest::addColumn<bool>("isDamaged");

    const QString harbour = QStringLiteral("Harbour Notes");
    const QStringList firstSecond{QStringLiteral("First"), QStringLiteral("Second")};

    // Parameter entities are taken out whole; what remains is a sound document.
    QTest::newRow("parameter entities doubling thirteen deep")
        << fixture("pe-chain-doubling.xml") << harbour << firstSecond << 2 << 0 << false;
    QTest::newRow("parameter entity naming itself")
        << fixture("pe-chain-self-reference.xml") << harbour << firstSecond << 2 << 0 << false;
    QTest::newRow("percent signs naming nothing")
        << fixture("pe-nameless-percents.xml") << harbour << firstSecond << 2 << 0 << false;
    QTest::newRow("parameter entities declaring entities")
        << fixture("pe-declares-general-entity.xml") << harbour << firstSecond << 2 << 0 << false;
    QTest::newRow("percent signs in general entities stay text")
        << fixture("pe-in-entity-values.xml") << harbour
        << QStringList{QStringLiteral("First 50% off %p; today"), QStringLiteral("Second")} << 2
        << 0 << false;
    QTest::newRow("subset with comments and a bracket in a literal")
        << fixture("pe-in-comment-and-literal.xml") << harbour
        << QStringList{QStringLiteral("First"), QStringLiteral("Second a ] inside")} << 2 << 0
        << false;

    // Expansion stops at a fixed budget, whatever the document's size, and keeps what was read.
    QTest::newRow("billion laughs")
        << fixture("billion-laughs.xml") << harbour << QStringList() << 0 << 0 << true;
    // The padding must not buy a larger budget. The two entries are still kept.
    QTest::newRow("billion laughs padded to 31 MB")
        << hostile::paddedBillionLaughs(31 * 1000 * 1000) << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 1")} << 2 << 0 << true;

    // Far less than the document's own size, but past the fixed budget.
    const QByteArray expansion =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"" + QByteArray(1000, 'e') + "\">]>\n" +
        hostile::rssHead().mid(hostile::rssHead().indexOf("<rss")) + hostile::item(0) +
        hostile::item(1) + "<item><title>" + QByteArray("&e;").repeated(1500) +
        "</title></item><!--" + QByteArray(3'000'000, 'x') + "-->" + hostile::rssTail;
    // 1,500 references to a 1,000-byte entity make 1.5 MB. The text before "<rss" is cut from
    // rssHead() so that this document's own DOCTYPE can stand ahead of the root. The two plain
    // items survive; the item holding the references is not kept.
    QTest::newRow("1.5 MB of entity text in a 3 MB document")
        << expansion << harbour << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 1")}
        << 2 << 0 << true;

    // The crowded item costs nothing else: all three entries are kept and the document does not
    // count as damaged.
    QTest::newRow("200,000 attributes on one item")
        << hostile::manyAttributes(200'000) << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 2")} << 3 << 0 << false;

    // Read and kept whole: only the window limits what it lays out.
    const QByteArray longTitle = QByteArray("Harbour").leftJustified(1000 * 1000, 'x');
    // The same megabyte of text, "Harbour" padded with x, is expected both as the feed title and
    // as the first entry's title, so neither may be shortened.
    QTest::newRow("1 MB titles without a break point")
        << hostile::unbreakableTitles(1000 * 1000) << QString::fromLatin1(longTitle)
        << QStringList{QString::fromLatin1(longTitle), QStringLiteral("Entry 2")} << 2 << 0
        << false;

    // Entries are numbered from 0, so the last one kept is 9999 and 10,050 - 10,000 = 50 are left
    // out. Reaching the limit is not damage.
    QTest::newRow("10,050 entries: the first 10,000 kept")
        << hostile::feedWithEntries(10'050) << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 9999")} << 10'000 << 50
        << false;
    QByteArray json = R"({"version": "https://jsonfeed.org/version/1.1", "title": "Harbour Notes",
                          "items": [)";
    // The array is left open here; the row below adds the closing "]}". The comma goes before each
    // item but the first, as JSON allows no trailing one.
    for (int i = 0; i < 10'020; ++i) {
        json += (i ? "," : "") + QByteArray(R"({"id": "j)") + QByteArray::number(i) +
                R"(", "title": "Entry )" + QByteArray::number(i) + R"("})";
    }
    QTest::newRow("JSON Feed of 10,020 items: the first 10,000 kept")
        << json + "]}" << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 9999")} << 10'000 << 20
        << false;
    // The boundary itself: the limit is reached but nothing is left out, which catches an
    // off-by-one in either number.
    QTest::newRow("exactly 10,000 entries")
        << hostile::feedWithEntries(10'000) << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 9999")} << 10'000 << 0
        << false;

    const QByteArray whole = hostile::feedWithEntries(30);
    // The text searched for is 21 bytes long, so the cut falls 19 bytes after it, inside entry 12.
    // Entries 0 to 11 were closed by then, which gives the 12 expected below.
    const qsizetype cut = whole.indexOf("<item><title>Entry 12") + 40;
    QTest::newRow("cut off in an entry")
        << whole.left(cut) << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 11")} << 12 << 0 << true;
    // All thirty items are closed, so none is lost, but the missing end of the channel still marks
    // the document as damaged.
    QTest::newRow("cut off before the channel closes")
        << whole.left(whole.indexOf("</channel>")) << harbour
        << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 29")} << 30 << 0 << true;
    // Same bytes as the two cut rows, uncut: shows that the damage flag there comes from the cut
    // alone.
    QTest::newRow("whole, for comparison")
        << whole << harbour << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 29")}
        << 30 << 0 << false;
    // A misspelt closing tag is put into entry 3. The replacement works on a copy because
    // replace() changes its array in place. The needle includes the host and the "<" after the 3,
    // so only that one link matches.
    QTest::newRow("damage libxml2 recovers from")
        << QByteArray(whole).replace("</title><link>https://harbour.example/3<",
                                     "</title><link>https://harbour.example/3</tilte><")
        << harbour << QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 29")} << 30 << 0
        << true;
}

void HostileDocumentTest::readsToAStatedOutcome()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, feedTitle);
    QFETCH(QStringList, titles);
    QFETCH(int, entryCount);
    QFETCH(int, entriesLeftOut);
    QFETCH(bool, isDamaged);

    // The document is captured by value, since the thread may outlive this test function if the
    // guard runs out.
    const std::optional<ParsedFeed> read =
        finishedInTime<ParsedFeed>([document] { return readFeedDocument(document, base); });
    // Must come before the reads below: a failed check returns from the function, so the empty
    // optional is never dereferenced.
    QVERIFY2(read, "the parse did not finish");
    QVERIFY(read->isFeed);
    QCOMPARE(read->feedTitle.value_or(QString()), feedTitle);
    // Checked before the titles, so a result with too few entries fails here instead of reaching
    // front() and back(). The cast is there because QCOMPARE wants the same type on both sides.
    QCOMPARE(int(read->entries.size()), entryCount);
    if (!titles.isEmpty()) {
        QCOMPARE(read->entries.front().title, titles.first());
        QCOMPARE(read->entries.back().title, titles.last());
    }
    QCOMPARE(read->entriesLeftOut, entriesLeftOut);
    QCOMPARE(read->isDamaged, isDamaged);
}

void HostileDocumentTest::parseStopsPastItsBudget_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("stops"); // else it reads to the end
    QTest::addColumn<int>("elements");
    // Qt Test checks that a row's value has the column's exact type, hence the LL suffixes below;
    // a plain 0 would be an int.
    QTest::addColumn<qsizetype>("textBytes");
    QTest::addColumn<qsizetype>("slack"); // textBytes may be this much less

    // The budget below: 100 elements and attributes, 1,000 bytes of text, 500 of entity text.
    const QByteArray fifty = QByteArray("<b/>").repeated(49);
    // 49 children and the root make 50 elements, half of the budget.
    QTest::newRow("elements within the budget")
        << "<a>" + fifty + "</a>" << false << 50 << 0LL << 0LL;
    // The document holds 148 elements. The first 100 are delivered, and the parse stops at the
    // next one.
    QTest::newRow("elements past it")
        << "<a>" + fifty.repeated(3) + "</a>" << true << 100 << 0LL << 0LL;
    // The root costs 1, the 49 children cost 2 each and c costs 1, which is exactly 100; d goes
    // past it. Delivered elements are the root, 49 children and c: 51.
    QTest::newRow("attributes count too")
        << "<a>" + QByteArray("<b x='1'/>").repeated(49) + "<c/><d/></a>" << true << 51 << 0LL
        << 0LL;
    // Exactly at the limit, which still counts as within it.
    QTest::newRow("text within the budget")
        << "<a>" + QByteArray(1000, 't') + "</a>" << false << 1 << 1000LL << 0LL;
    // 900 + 200 exceeds 1,000. The second run is withheld whole, not cut at the limit, so 900
    // bytes arrive.
    QTest::newRow("text past it: what came before is kept")
        << "<a>" + QByteArray(900, 't') + "<b/>" + QByteArray(200, 'u') + "</a>" << true << 2
        << 900LL << 0LL;
    // libxml2 may look an entity up more than once per reference: some slack.
    QTest::newRow("entity text past its budget")
        << "<!DOCTYPE a [<!ENTITY e '" + QByteArray(100, 'e') + "'>]><a>" +
               QByteArray("&e;").repeated(8) + "</a>"
        << true << 1 << 400LL << 200LL;
}

void HostileDocumentTest::parseStopsPastItsBudget()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, stops);
    QFETCH(int, elements);
    QFETCH(qsizetype, textBytes);
    QFETCH(qsizetype, slack);

    Tally tally;
    XMLEventSource source(tally, {.expandedEntityBytes = 500, .work = 100, .textBytes = 1000});
    // parse() is expected to return false when the budget stops it and true when it reaches the
    // end.
    QCOMPARE(source.parse(document), !stops);
    QCOMPARE(tally.elements, elements);
    // With a slack of 0 both bounds meet and the count must match exactly. The message prints the
    // count, which a bare QVERIFY would hide.
    QVERIFY2(tally.textBytes <= textBytes && tally.textBytes >= textBytes - slack,
             qPrintable(QString::number(tally.textBytes)));
}

void HostileDocumentTest::markupIsLimitedBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("limited");

    // The ">" inside the quoted value must not end the declaration. Spaces around removed parts
    // stay, so two remain between the brackets.
    QTest::newRow("parameter entity declaration and reference")
        << QByteArray("<!DOCTYPE a [<!ENTITY % p \"<!ENTITY x 'y'>\"> %p; ]><a/>")
        << QByteArray("<!DOCTYPE a [  ]><a/>");
    // A percent sign in an entity value would start a parameter entity reference. Written as a
    // character reference it still reads as a percent sign, while "&" and the reference in the
    // body are untouched.
    QTest::newRow("general entity kept, its percent signs escaped")
        << QByteArray("<!DOCTYPE a [<!ENTITY g \"50% & %p;\">]><a>&g;</a>")
        << QByteArray("<!DOCTYPE a [<!ENTITY g \"50&#37; & &#37;p;\">]><a>&g;</a>");
    // Each removed declaration ends at its own ">", not at the quoted one in the ATTLIST default.
    // The two spaces left are those between the three removed parts.
    QTest::newRow("validation declarations and stray text dropped")
        << QByteArray("<!DOCTYPE a [<!ELEMENT a (%p;)*> <!ATTLIST a b CDATA \">\"> junk%;]><a/>")
        << QByteArray("<!DOCTYPE a [  ]><a/>");
    // A percent sign in a comment or instruction is plain text, so nothing is escaped here.
    QTest::newRow("comment and instruction in the subset kept")
        << QByteArray("<!DOCTYPE a [<!-- 5% -->\n<?pi %x; ?>]><a/>")
        << QByteArray("<!DOCTYPE a [<!-- 5% -->\n<?pi %x; ?>]><a/>");
    QTest::newRow("a DOCTYPE after the root is not a subset")
        << QByteArray("<a>text <!DOCTYPE x [<!ENTITY % p 'q'>]></a>")
        << QByteArray("<a>text <!DOCTYPE x [<!ENTITY % p 'q'>]></a>");

    QByteArray crowded = "<a";
    QByteArray kept = "<a";
    // Three attributes more than allowed. `crowded` gets them all, while `kept` gets only a space
    // for each one past the limit.
    for (int i = 0; i < maxAttributesPerElement + 3; ++i) {
        const QByteArray attribute =
            " n" + QByteArray::number(i) + "='>" + QByteArray::number(i) + "'";
        crowded += attribute;
        kept += i < maxAttributesPerElement ? attribute : " "; // the space before one stays
    }
    QTest::newRow("attributes past the limit dropped, a '>' in a value is no end")
        << crowded + "/><b c='1'>x</b>" << kept + "/><b c='1'>x</b>";
    // The limit plus two bare names and y=z make three too many, so three spaces are left before
    // the ">".
    QTest::newRow("unquoted and valueless attributes count too")
        << "<p" + QByteArray(" x").repeated(maxAttributesPerElement + 2) + " y=z>t</p>"
        << "<p" + QByteArray(" x").repeated(maxAttributesPerElement) + "   >t</p>";
    // Cut once, the tag must read the same again: an unquoted value ends where the tag does.
    QTest::newRow("unquoted value before a '<'")
        << "<p" + QByteArray(" x").repeated(maxAttributesPerElement) + " v=1<q a=b>"
        << "<p" + QByteArray(" x").repeated(maxAttributesPerElement) + " <q a=b>";
    // One attribute over the limit, enough to be cut if these were real tags. The expected output
    // equals the input.
    const QByteArray many = QByteArray(" x='1'").repeated(maxAttributesPerElement + 1);
    QTest::newRow("markup in comments and CDATA is text")
        << "<a><!--<b" + many + ">--><![CDATA[<c" + many + ">]]></a>"
        << "<a><!--<b" + many + ">--><![CDATA[<c" + many + ">]]></a>";
}

void HostileDocumentTest::markupIsLimitedBeforeParsing()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, limited);
    QCOMPARE(limitMarkup(document), limited);
}

void HostileDocumentTest::documentNeedingNoLimitIsNotCopied()
{
    const QByteArray feed = hostile::feedWithEntries(20);
    // QByteArray shares its data until one side changes it, so this holds only if the very same
    // buffer comes back. Comparing contents would also pass for a copy.
    QVERIFY(limitMarkup(feed).isSharedWith(feed));
}

void HostileDocumentTest::jsonItemsAreCutBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("cut"); // with two objects kept
    QTest::addColumn<int>("leftOut");

    // The cut runs from the end of the second object to the closing bracket, so the members after
    // the array stay.
    QTest::newRow("objects past the second")
        << QByteArray(R"({"items": [{"a":1}, {"b":2}, {"c":3}, {"d":4}], "title": "t"})")
        << QByteArray(R"({"items": [{"a":1}, {"b":2}], "title": "t"})") << 2;
    // The cut begins at the third object: "x" stands before it and stays, while null stands after
    // it and goes. Only the two objects dropped are counted, not the null.
    QTest::newRow("other values are kept and not counted")
        << QByteArray(R"({"items":[{},7,{},"x",{},null,{}]})")
        << QByteArray(R"({"items":[{},7,{},"x"]})") << 2;
    // The escaped quote in the first item does not end its string. In the third, the two
    // backslashes are one escaped backslash, so the quote after them does end it.
    QTest::newRow("brackets, braces and quotes in strings")
        << QByteArray(R"({"items":[{"t":"]}\"{"},{"t":"[,"},{"t":"\\"}]})")
        << QByteArray(R"({"items":[{"t":"]}\"{"},{"t":"[,"}]})") << 1;
    // Only an array under the key "items" of the outermost object is cut. The same key one level
    // down, the word as a value, and another key's array each hold three objects and are left
    // alone.
    QTest::newRow("nested items and a string named items are no items")
        << QByteArray(R"({"x":{"items":[{},{},{}]},"y":"items","z":[{},{},{}]})")
        << QByteArray(R"({"x":{"items":[{},{},{}]},"y":"items","z":[{},{},{}]})") << 0;
    // Exactly at the limit: nothing is removed.
    QTest::newRow("few enough") << QByteArray(R"({"items":[{},{}]})")
                                << QByteArray(R"({"items":[{},{}]})") << 0;
    // There are more than two objects, but the array's end cannot be found, so nothing is cut or
    // counted.
    QTest::newRow("unclosed string: left as it is")
        << QByteArray(R"({"items":[{},{},{},{"t":"open)")
        << QByteArray(R"({"items":[{},{},{},{"t":"open)") << 0;
}

void HostileDocumentTest::jsonItemsAreCutBeforeParsing()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, cut);
    QFETCH(int, leftOut);
    const LimitedItems limited = keepFirstItems(json, 2);
    QCOMPARE(limited.json, cut);
    QCOMPARE(limited.objectsLeftOut, leftOut);
}

void HostileDocumentTest::pageWithManyLinksGivesEachOnce()
{
    const QByteArray page = hostile::manyFeedLinks(50'000);
    const QUrl pageURL(QStringLiteral("https://harbour.example/"));
    // Both values are captured by copy, as the scan may go on after this function has returned.
    const std::optional<std::vector<QUrl>> links =
        finishedInTime<std::vector<QUrl>>([page, pageURL] { return findFeedLinks(page, pageURL); });
    QVERIFY2(links, "the scan did not finish");
    // The size is checked first, so front() and back() below never run on an empty list.
    QCOMPARE(int(links->size()), 50'000);
    QCOMPARE(links->front(), QUrl(QStringLiteral("https://harbour.example/feeds/0.xml")));
    QCOMPARE(links->back(), QUrl(QStringLiteral("https://harbour.example/feeds/49999.xml")));
}

void HostileDocumentTest::crowdedLinkTagIsStillFound()
{
    // The attributes that make this a feed link come ahead of the 200,000 others, whose names all
    // differ so that none is a duplicate.
    QByteArray page = "<html><head><link rel='alternate' type='application/atom+xml' href='/a'";
    for (int i = 0; i < 200'000; ++i) {
        page += " d" + QByteArray::number(i) + "='1'";
    }
    page += "></head></html>";
    const QUrl pageURL(QStringLiteral("https://harbour.example/"));
    const std::optional<std::vector<QUrl>> links =
        finishedInTime<std::vector<QUrl>>([page, pageURL] { return findFeedLinks(page, pageURL); });
    QVERIFY2(links, "the scan did not finish");
    // The single result is the relative "/a" resolved against the page address.
    QCOMPARE(*links, std::vector<QUrl>{QUrl(QStringLiteral("https://harbour.example/a"))});
}

TRAMLO_TEST_MAIN(HostileDocumentTest)

#include "HostileDocumentTest.moc"
