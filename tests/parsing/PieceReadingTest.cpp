/*
 * Compares a document handled whole with the same document cut at the offsets of a chosen part,
 * first through the repair alone, then through the full feed reader. One table of cases serves
 * both tests: it gives a document and the range to cut through, in bytes. The repair is driven by
 * hand, push by push, while the feed reader pulls its pieces from a reader class defined here. The
 * remaining tests stop such a reader partway, and search a large document backwards for the last
 * offset that matters.
 */
#include "PieceReadingTest.h"

#include "ParsedSummary.h"

#include "parsing/DocumentLookAhead.h"
#include "parsing/DocumentRepair.h"
#include "parsing/XMLEventSource.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <cstring>

using tramlo::parsing::DocumentReader;
using tramlo::parsing::DocumentRepair;
using tramlo::parsing::ParsedFeed;

namespace {

// Gives the document in pieces that end at the given offsets, then, when `failAt` is set, fails
// there instead of giving the rest.
class PieceReader : public DocumentReader
{
public:
    // The cuts must be in ascending order, because read() takes the first one past its position.
    // With the default failAt of -1 the reader never fails.
    PieceReader(QByteArray bytes, QList<qsizetype> cuts, qsizetype failAt = -1)
        : m_bytes(std::move(bytes))
        , m_cuts(std::move(cuts))
        , m_failAt(failAt)
    {}

    // Gives at most one piece per call and 0 at the end of the document. With 25 bytes, cuts {10}
    // and room for 100, the calls give 10, then 15, then 0.
    qsizetype read(char* into, qsizetype size) override
    {
        // Reached only when every byte before failAt has been given, so the failure comes as a
        // call of its own, after good data, and repeats on later calls.
        if (m_failAt >= 0 && m_at >= m_failAt) {
            return -1;
        }
        qsizetype end = m_failAt >= 0 ? m_failAt : m_bytes.size();
        for (const qsizetype cut : m_cuts) {
            // The comparison is strict: a cut equal to the position has been reached already, and
            // stopping at it again would give 0 bytes, as at the end of the document.
            if (cut > m_at) {
                end = std::min(end, cut);
                break;
            }
        }
        // When the caller has room for less than the piece, the position stays before the same cut
        // and the next call gives the rest of the piece.
        const qsizetype count = std::min(size, end - m_at);
        std::memcpy(into, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }

    // The whole length, even for a reader that is set to fail before it.
    qint64 size() const override { return m_bytes.size(); }

    // Reads at any offset without moving the position of read(), and takes no notice of cuts or of
    // failAt. The offset must not lie past the end, or the count would be negative.
    qsizetype readAt(qint64 offset, char* into, qsizetype size) override
    {
        const qsizetype count = std::min<qsizetype>(size, m_bytes.size() - qsizetype(offset));
        std::memcpy(into, m_bytes.constData() + offset, size_t(count));
        return count;
    }

private:
    QByteArray m_bytes;
    QList<qsizetype> m_cuts;
    qsizetype m_failAt;
    // Offset of the next byte read() gives; it only grows.
    qsizetype m_at = 0;
};

// What the repair gives for the document in these pieces: its text, then each handed-over text,
// taken as its stand-in comes out (as the reader does).
QByteArray repairedInPieces(const QByteArray& document, const QList<qsizetype>& cuts)
{
    static const QRegularExpression standIn(QStringLiteral("<!--T([0-9]+)-->"));
    DocumentRepair repair;
    QByteArray text;
    QByteArray handedOver;
    qsizetype scanned = 0;
    const auto take = [&] {
        // A view, not a copy: its bytes are appended to the text before consume() tells the repair
        // that they are done with.
        const QByteArrayView ready = repair.ready();
        text += ready;
        repair.consume(ready.size());
        // Latin-1 turns each byte into one character, so offsets of matches are byte offsets in
        // the text and stay valid as the text grows.
        const QString written = QString::fromLatin1(text);
        for (const QRegularExpressionMatch& match : standIn.globalMatch(written, scanned)) {
            // A number the repair has no text for is written as "none", so a text lost in one way
            // of cutting shows in the comparison.
            const std::optional<QByteArrayView> taken =
                repair.takeText(match.captured(1).toULongLong());
            handedOver += "\n[" + (taken ? taken->toByteArray() : QByteArray("none")) + "]";
            scanned = match.capturedEnd();
        }
    };
    // Each push gives the bytes between two cuts, so the cuts must ascend and lie inside the
    // document. Only the push after the loop is marked as the last; without cuts it carries the
    // whole document.
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        repair.push(QByteArrayView(document).sliced(at, cut - at), false);
        take();
        at = cut;
    }
    repair.push(QByteArrayView(document).sliced(at), true);
    take();
    return text + handedOver;
}

// The repair waits for the first 64 KiB before it starts (the declaration is looked for there):
// the cases come after a comment that long, so that the cuts fall where the repair is at work.
const QByteArray longComment = "<!--" + QByteArray(70 * 1024, 'x') + "-->";

// The encoding is only named in the declaration. The entries go in byte for byte, so the caller
// must supply them in that encoding.
QByteArray atom(const QByteArray& entries, const QByteArray& encoding = "utf-8")
{
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title>" + longComment +
           entries + "</feed>";
}

// Each case: the document, and where the part to cut through starts and ends.
void addCases()
{
    QTest::addColumn<QByteArray>("document");
    // The range includes both ends: a part of n bytes gives n + 1 cuts, from just before its first
    // byte to just after its last.
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    const auto add = [](const char* name, const QByteArray& document, const QByteArray& part) {
        const qsizetype from = document.indexOf(part);
        // QVERIFY leaves just the lambda here: a part that isn't in the document records a failure
        // and adds no row, and the other cases are still added.
        QVERIFY(from >= 0);
        QTest::newRow(name) << document << from << from + part.size();
    };
    // References of several kinds, so that cuts fall inside each: named, decimal and hexadecimal
    // with either x, one to a forbidden character, one without its semicolon and one with an
    // unknown name.
    const QByteArray references =
        "<entry><id>r</id><title>a &amp; b &mdash; c &#x2014; &#X41; &#1; &copy &bogus; "
        "&lt;i&gt; &#128512;</title><summary type=\"html\">&lt;p&gt;x&amp;nbsp;y</summary>"
        "</entry>";
    add("references", atom(references), references);
    // "]]>" can't stand inside a CDATA section, so the title splits it over two. The summary has a
    // line end of two bytes, which a cut can separate, and an empty section.
    const QByteArray cdata =
        "<entry><id>c</id><title><![CDATA[<b>x</b> & ]]]]><![CDATA[>]]></title>"
        "<summary><![CDATA[a\r\nb]]>&amp;<![CDATA[]]></summary></entry>";
    add("CDATA", atom(cdata), cdata);
    // Characters of two, three and four bytes, then a three-byte one without its last byte, bytes
    // that never occur in UTF-8, and U+FFFE, which is well encoded but not allowed in XML.
    const QByteArray utf8 = "<entry><id>u</id><title>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 "
                            "\xe2\x82 cut \xff\xfe \xef\xbf\xbe</title></entry>";
    add("multi-byte UTF-8, and sequences cut short", atom(utf8), utf8);
    // The bytes 0x80, 0x93 and 0x94 are a euro sign and quotation marks in windows-1252, but
    // control characters in Latin-1.
    const QByteArray windows1252 = "<entry><id>w</id><title>\x93quoted\x94 caf\xe9 \x80</title>"
                                   "</entry>";
    add("windows-1252", atom(windows1252, "windows-1252"), windows1252);
    const QByteArray comments = "<entry><id>m</id><title>x&amp;y<!--T0--><!--T1-->z</title>"
                                "<?pi <![CDATA[?>\x01<!-- - -- --></entry>";
    add("comments that look like stand-ins", atom(comments), comments);
    const QByteArray tags =
        "<entry><id>t</id><content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
        "a<br>b<br>   </br><img src=\"x\" alt='y &gt; z'><hr/>c < d</div></content>"
        "<link href=\"http://a/?x=1&y=2\" rel=\"alternate\"/></entry>";
    add("tags, void elements and stray markup", atom(tags), tags);
    // Only the last 400 bytes are cut through. With 11 bytes for an attribute such as a299, the
    // cuts fall among the last 35 or so, long after the tag began.
    QByteArray attributes = "<entry><id>a</id><link href=\"http://a/\"";
    for (int i = 0; i < 300; ++i) {
        attributes += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    }
    attributes += "/></entry>";
    add("a tag with more attributes than the limits keep", atom(attributes), attributes.right(400));
    // Here the part stands before the long comment, since a document type must come before the
    // root element. The apostrophe in its comment must not be taken for an opening quote.
    const QByteArray subset = "<!DOCTYPE feed [<!ENTITY e \"&#233;t&#233;\"><!ENTITY % p \"x\">"
                              "<!-- don't -->]>";
    const QByteArray declared = "<?xml version=\"1.0\"?>" + subset + longComment +
                                "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>&e; &amp; "
                                "&eacute;</title></feed>";
    add("an internal subset", declared, subset);
    QStringEncoder toUTF16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QString wide = QStringLiteral("<entry><id>16</id><title>\u00e9\U0001F600 &amp; x</title>"
                                        "</entry>");
    const QByteArray utf16 = toUTF16(QString::fromUtf8(atom(wide.toUtf8(), "utf-16")));
    // A second encoder without a byte order mark: the part is looked for in the middle of the
    // document, where a mark at its head would never match. Cuts at odd offsets split a 16-bit
    // unit, others the surrogate pair.
    QStringEncoder plainUTF16(QStringEncoder::Utf16LE);
    add("UTF-16 with a pair of surrogates", utf16, plainUTF16(wide));
}

} // namespace

void PieceReadingTest::repairsTheSameWhereverCut_data()
{
    addCases();
}

// Two pieces cut at every offset of the case, and one byte at a time through it.
void PieceReadingTest::repairsTheSameWhereverCut()
{
    QFETCH(QByteArray, document);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const QByteArray whole = repairedInPieces(document, {});
    // Without this, a repair that gave nothing would pass, as nothing equals nothing. The bound is
    // loose because the text may rightly be shorter than the document.
    QVERIFY(whole.size() > document.size() / 3);
    for (qsizetype cut = from; cut <= to; ++cut) {
        const QByteArray cutThere = repairedInPieces(document, {cut});
        if (cutThere != whole) {
            QFAIL(qPrintable(u"differs when cut at "_qs + QString::number(cut - from)));
        }
    }
    // The first piece holds all before the part and the last all after it; in between, each push
    // carries one byte.
    QList<qsizetype> bytes;
    for (qsizetype cut = from; cut <= to; ++cut) {
        bytes << cut;
    }
    QCOMPARE(repairedInPieces(document, bytes), whole);
}

void PieceReadingTest::readsTheSameFeedWhereverCut_data()
{
    addCases();
}

void PieceReadingTest::readsTheSameFeedWhereverCut()
{
    QFETCH(QByteArray, document);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const ParsedFeed whole = tramlo::parsing::readFeedDocument(document, QUrl());
    // A document not recognised as a feed could compare equal to itself at each cut and prove
    // nothing.
    QVERIFY(whole.isFeed);
    const QString expected = tramlo::test::summary(whole);
    for (qsizetype cut = from; cut <= to; ++cut) {
        PieceReader reader(document, {cut});

        // Keeps the entries handed over while the document is still being read; those not handed
        // over remain in the returned feed.
        struct Recorder : tramlo::parsing::EntryStream
        {
            std::vector<tramlo::parsing::ParsedEntry> entries;

            void take(const std::optional<QString>&, tramlo::parsing::ParsedEntry&& entry) override
            {
                entries.push_back(std::move(entry));
            }
        } streamed;

        ParsedFeed cutThere = tramlo::parsing::readFeedDocument(reader, QUrl(), {}, streamed);
        // The streamed entries go in front of those left in the result. The order matters, as the
        // summary lists entries in sequence.
        cutThere.entries.insert(cutThere.entries.begin(),
                                std::make_move_iterator(streamed.entries.begin()),
                                std::make_move_iterator(streamed.entries.end()));
        // The damage flag is compared on its own, since the summary doesn't show it.
        if (tramlo::test::summary(cutThere) != expected || cutThere.isDamaged != whole.isDamaged) {
            QFAIL(qPrintable(u"differs when cut at "_qs + QString::number(cut - from)));
        }
    }
}

// A reader that fails mid-document: what came before is read, as for a download cut there, and
// the feed is damaged, so that a refresh removes nothing.
void PieceReadingTest::endsAtReadError()
{
    QByteArray entries;
    for (int i = 0; i < 2000; ++i) {
        entries += "<entry><id>" + QByteArray::number(i) + "</id><title>caf\xc3\xa9 " +
                   QByteArray::number(i) + "</title></entry>";
    }
    const QByteArray document = atom(entries);
    // The cut falls just after the opening tag of entry 1000. Entries 0 to 999 are complete, which
    // makes the 1000 expected below, and the opened one must not count.
    const qsizetype failAt = document.indexOf("<id>1000</id>");

    struct Counter : tramlo::parsing::EntryStream
    {
        int count = 0;

        void take(const std::optional<QString>&, tramlo::parsing::ParsedEntry&&) override
        {
            ++count;
        }
    } streamed;

    PieceReader failing(document, {}, failAt);
    const ParsedFeed read = tramlo::parsing::readFeedDocument(failing, QUrl(), {}, streamed);
    QVERIFY(read.isDamaged);
    // How many entries are streamed and how many stay in the result is left open; only the sum is
    // fixed.
    QCOMPARE(streamed.count + int(read.entries.size()), 1000);
    const ParsedFeed cut = tramlo::parsing::readFeedDocument(document.left(failAt), QUrl());
    QVERIFY(cut.isDamaged);
    QCOMPARE(int(cut.entries.size()), 1000);
}

// The look-ahead reads the bytes again from the end in blocks: whatever block boundary a text, or
// a byte the repair drops, lies across, the last one is found; in a document of neither, none.
void PieceReadingTest::findsTheLastPossibleText_data()
{
    QTest::addColumn<QByteArray>("found");
    QTest::addColumn<qsizetype>("fromEnd"); // where it starts, counted from the end
    QTest::addColumn<QByteArray>("before"); // an earlier one, which must not count
    const qsizetype block = 64 * 1024;
    // Counted from the end, 6 puts "author" at the very end, block - 3 just inside the last block,
    // block on its edge, and block + 1 across it. 2 * block + 4 leaves four bytes before the
    // second edge.
    for (const qsizetype fromEnd : {qsizetype(6), block - 3, block, block + 1, 2 * block + 4}) {
        const QByteArray at = "at " + QByteArray::number(fromEnd) + " from the end";
        QTest::newRow(("the text " + at).constData())
            << QByteArray("author") << fromEnd << QByteArray("author");
        QTest::newRow(("a control character " + at).constData())
            << QByteArray("\x01") << fromEnd << QByteArray("\x02");
        QTest::newRow(("a reference to a forbidden character " + at).constData())
            << QByteArray("&#0;") << fromEnd << QByteArray("&#x1;");
        QTest::newRow(("U+FFFE " + at).constData())
            << QByteArray("\xef\xbf\xbe") << fromEnd << QByteArray("\xef\xbf\xbf");
    }
}

void PieceReadingTest::findsTheLastPossibleText()
{
    QFETCH(QByteArray, found);
    QFETCH(qsizetype, fromEnd);
    QFETCH(QByteArray, before);
    // What the repair keeps, and the near misses: references to characters XML allows, U+FFFD,
    // white space, the text cut short.
    QByteArray document = QByteArray("autho &#65; \xef\xbf\xbd \t\r\n &amp;#0; ").repeated(30000);
    // Overwrites as many bytes as it puts in, so the length stays the same. The filler is 29 bytes
    // repeated 30000 times, 870000 in all, which leaves this earlier find far in front of the real
    // one.
    document.replace(1000, before.size(), before);
    const qsizetype at = document.size() - fromEnd;
    document.replace(at, found.size(), found);
    tramlo::parsing::MemoryReader reader(document);
    QCOMPARE(tramlo::parsing::lastPossibleOffset(reader, "author"), at);
    tramlo::parsing::MemoryReader clean(
        QByteArray("autho &#65; \xef\xbf\xbd \t\r\n").repeated(30000));
    QCOMPARE(tramlo::parsing::lastPossibleOffset(clean, "author"), qint64(-1));
}
