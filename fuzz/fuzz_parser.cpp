// Arbitrary bytes as a feed document (and as a page to discover feeds in): never a crash or a
// leak; the repaired text libxml2 reads is valid UTF-8 without characters XML forbids; every
// entry has a title and a UTC date or none; no more entries than one document may give; the
// markup limits change nothing more when applied twice; a JSON text cut to its first items is
// still JSON; pieces of any sizes (chosen from the bytes) give the repair's text of one piece.

#include "parsing/DocumentRepair.h"
#include "parsing/FeedDiscovery.h"
#include "parsing/JSONItemLimit.h"
#include "parsing/MarkupLimits.h"
#include "parsing/ParsedFeed.h"
#include "parsing/XMLEventSource.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool isCleanUTF8(const QByteArray& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return false;
        }
    }
    const QByteArray guarded = 'x' + text; // fromUtf8 would drop a leading byte order mark
    return QString::fromUtf8(guarded).toUtf8() == guarded;
}

// The repaired text (stand-ins and the texts they stand for included) of `document` pushed in
// pieces of the sizes `sizes` cycles through; none for one piece.
QByteArray repairedInPieces(const QByteArray& document, const QByteArray& sizes)
{
    tramlo::parsing::DocumentRepair repair;
    QByteArray text;
    QByteArray handedOver;
    std::size_t taken = 0;
    const auto take = [&] {
        const QByteArrayView ready = repair.ready();
        text += ready;
        repair.consume(ready.size());
        // Every stand-in's text, as the reader takes it, before the next piece lets it go.
        for (;; ++taken) {
            const std::optional<QByteArrayView> handed = repair.takeText(taken);
            if (!handed) {
                break;
            }
            handedOver += "\n[" + handed->toByteArray() + "]";
        }
    };
    qsizetype at = 0;
    for (qsizetype i = 0; !sizes.isEmpty() && at < document.size(); ++i) {
        const qsizetype size = std::min<qsizetype>(
            1 + static_cast<unsigned char>(sizes[i % sizes.size()]) % 97, document.size() - at);
        repair.push(QByteArrayView(document).sliced(at, size), false);
        take();
        at += size;
    }
    repair.push(QByteArrayView(document).sliced(at), true);
    take();
    return text + handedOver;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!isCleanUTF8(tramlo::parsing::repairDocument(document))) {
        std::abort();
    }
    const tramlo::parsing::ParsedFeed feed = tramlo::parsing::readFeedDocument(
        document, QUrl(QStringLiteral("https://feeds.example/feed.xml")));
    for (const tramlo::parsing::ParsedEntry& entry : feed.entries) {
        if (entry.title.isEmpty() || entry.entryKey.isEmpty() ||
            (entry.pubDate && entry.pubDate->timeSpec() != Qt::UTC)) {
            std::abort();
        }
    }
    if (feed.feedTitle && feed.feedTitle->isEmpty()) {
        std::abort();
    }
    if (feed.entries.size() > std::size_t(tramlo::parsing::maxEntriesPerDocument) ||
        feed.entriesLeftOut < 0) {
        std::abort();
    }
    // Limiting the markup a second time changes nothing: what was cut leaves nothing to cut.
    const QByteArray limited = tramlo::parsing::limitMarkup(document);
    if (tramlo::parsing::limitMarkup(limited) != limited) {
        std::abort();
    }
    QJsonParseError error{};
    if (!QJsonDocument::fromJson(document, &error).isNull()) {
        const QByteArray cut = tramlo::parsing::keepFirstItems(document, 2).json;
        if (QJsonDocument::fromJson(cut, &error).isNull()) {
            std::abort();
        }
    }
    // A shorter document is put behind a first 64 KiB: the repair waits for those before it starts.
    const QByteArray sizes = document.left(16);
    const QByteArray pieced = document.size() > 64 * 1024
                                  ? document
                                  : "<r><!--" + QByteArray(64 * 1024, 'x') + "-->" + document;
    if (repairedInPieces(pieced, sizes) != repairedInPieces(pieced, {})) {
        std::abort();
    }
    (void)tramlo::parsing::findFeedLinks(document, QUrl(QStringLiteral("https://a.example/")));
    return 0;
}
