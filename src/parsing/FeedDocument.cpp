/*
 * Turns a feed document into a ParsedFeed, sending JSON to readJSONFeed and everything else to an
 * RSSParser made for that one call. Two overloads take the whole document as bytes; the third
 * pulls it from a reader and has to consume its start before it can choose. An EntryStream is
 * handed only to the parser, so a JSON Feed's entries come back in the result alone.
 */
#include "JSONFeedReader.h"
#include "ParsedFeed.h"
#include "RSSParser.h"

#include <cstring>

namespace tramlo::parsing {

namespace {

// The first bytes, read already to tell the format, then the rest from the reader.
class ReaderAfterHead : public DocumentReader
{
public:
    ReaderAfterHead(QByteArray head, DocumentReader& rest)
        : m_head(std::move(head))
        , m_rest(rest)
    {}

    qsizetype read(char* into, qsizetype size) override
    {
        // One call never mixes the two sources, so it may return less than asked: with a
        // 65536-byte head and a size of 40000, the calls give 40000, then 25536, and only then the
        // reader's own bytes.
        if (m_at < m_head.size()) {
            const qsizetype count = std::min(size, m_head.size() - m_at);
            std::memcpy(into, m_head.constData() + m_at, size_t(count));
            m_at += count;
            return count;
        }
        return m_rest.read(into, size);
    }

    qint64 size() const override { return m_rest.size(); }

    // Offsets pass through unshifted, since the head was taken from this same document.
    qsizetype readAt(qint64 offset, char* into, qsizetype size) override
    {
        return m_rest.readAt(offset, into, size);
    }

private:
    QByteArray m_head;
    qsizetype m_at = 0;
    // Not owned: the reader must outlive this object and already stand just past the head.
    DocumentReader& m_rest;
};

} // namespace

// The bytes pick the reader: servers label feeds text/plain, text/html or
// application/octet-stream often enough that the content type cannot be trusted, and no XML
// document starts with '{'.
ParsedFeed
readFeedDocument(const QByteArray& bytes, const QUrl& baseURL, const QString& contentType)
{
    Q_UNUSED(contentType);
    if (looksLikeJSON(bytes)) {
        return readJSONFeed(bytes, baseURL);
    }
    RSSParser parser;
    parser.parse(bytes, baseURL);
    return parser.takeFeed();
}

ParsedFeed readFeedDocument(const QByteArray& bytes,
                            const QUrl& baseURL,
                            const QString& contentType,
                            EntryStream& stream)
{
    Q_UNUSED(contentType);
    if (looksLikeJSON(bytes)) {
        return readJSONFeed(bytes, baseURL);
    }
    RSSParser parser;
    parser.setEntryStream(&stream);
    parser.parse(bytes, baseURL);
    return parser.takeFeed();
}

} // namespace tramlo::parsing

namespace tramlo::parsing {

ParsedFeed readFeedDocument(DocumentReader& reader,
                            const QUrl& baseURL,
                            const QString& contentType,
                            EntryStream& stream)
{
    Q_UNUSED(contentType);
    // The first bytes that are not white space tell a JSON Feed.
    QByteArray head;
    constexpr qsizetype piece = 64 * 1024;
    bool ended = false;
    const auto readMore = [&] {
        const qsizetype was = head.size();
        head.resize(was + piece);
        const qsizetype got = reader.read(head.data() + was, piece);
        // Trims the buffer to what arrived; a negative count adds nothing and ends the reading
        // just as zero does.
        head.resize(was + std::max<qsizetype>(got, 0));
        ended = got <= 0;
    };
    const auto told = [&] {
        const QByteArrayView bytes =
            head.startsWith("\xEF\xBB\xBF") ? QByteArrayView(head).sliced(3) : QByteArrayView(head);
        // Three bytes are needed before judging, because a shorter first read could hold only part
        // of the byte order mark and pass for text.
        return head.size() >= 3 && !QByteArrayView(bytes).trimmed().isEmpty();
    };
    while (!ended && !told()) {
        readMore();
    }
    if (looksLikeJSON(head)) {
        // The JSON reader takes the document whole, so the rest is gathered into head first.
        while (!ended) {
            readMore();
        }
        return readJSONFeed(head, baseURL);
    }
    ReaderAfterHead rest(std::move(head), reader);
    RSSParser parser;
    parser.setEntryStream(&stream);
    parser.parse(rest, baseURL);
    return parser.takeFeed();
}

} // namespace tramlo::parsing
