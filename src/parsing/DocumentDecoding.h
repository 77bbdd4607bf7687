#pragma once

// Decodes a feed document's bytes into UTF-8 from the encoding its byte order mark or XML
// declaration names (ICU's converters); repairs nothing else.

#include <QByteArray>
#include <QByteArrayView>

struct UConverter;

namespace tramlo::parsing {

// The document as UTF-8, without a byte order mark. A BOM wins, then UTF-16's telltale zero
// bytes, then the declaration; unknown labels fall back to UTF-8 (the bytes come back as they
// are, invalid sequences included: the repair replaces those).
QByteArray decodeToUTF8(const QByteArray& document);

// The same for a document that arrives in pieces: each piece's UTF-8 is appended to `out` as far
// as it can be known (a sequence cut at a piece's end waits for the next). The choice of
// encoding needs the first 64 KiB (where the declaration is looked for), which are held until
// they are in or the document ends; the result is byte for byte decodeToUTF8()'s.
class DocumentDecoder
{
public:
    DocumentDecoder();
    ~DocumentDecoder();
    DocumentDecoder(const DocumentDecoder&) = delete;
    DocumentDecoder& operator=(const DocumentDecoder&) = delete;

    // The next piece; `last` with (or after) the final one.
    void decode(QByteArrayView bytes, bool last, QByteArray& out);

    // Known once the first UTF-8 came out: whether the bytes are converted from another
    // encoding (else each output byte is an input byte, after `skipped()` bytes of a BOM).
    bool isConverting() const { return m_converter != nullptr; }

    // Whether each further piece comes out as it goes in (UTF-8 read as it stands).
    bool passesThrough() const { return m_chosen && !m_converter; }

    qsizetype skipped() const { return m_skipped; }

private:
    void choose();
    void convert(QByteArrayView bytes, bool last, QByteArray& out);

    QByteArray m_head; // the first bytes, until the encoding is chosen
    bool m_chosen = false;
    qsizetype m_skipped = 0;
    UConverter* m_converter = nullptr;
    char16_t m_highSurrogate = 0; // the first half of a pair cut at a piece's end
};

} // namespace tramlo::parsing
