#include "DocumentDecoding.h"

#include <QByteArrayView>
#include <QString>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>

namespace tramlo::parsing {

namespace {

bool isXMLWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The encoding label the XML declaration names, lower-cased; empty when there is none.
QByteArray declaredEncoding(QByteArrayView bytes)
{
    const QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 64 * 1024));
    const qsizetype declaration = head.indexOf("<?xml");
    if (declaration < 0) {
        return {};
    }
    const qsizetype close = head.indexOf("?>", declaration);
    const QByteArrayView text =
        head.sliced(declaration, (close < 0 ? head.size() : close) - declaration);
    qsizetype at = text.indexOf("encoding");
    if (at < 0) {
        return {};
    }
    at += 8;
    while (at < text.size() && (isXMLWhiteSpace(text[at]) || text[at] == '=')) {
        ++at;
    }
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
        return {};
    }
    const char quote = text[at++];
    const qsizetype end = text.indexOf(quote, at);
    if (end < 0) {
        return {};
    }
    return text.sliced(at, end - at).toByteArray().trimmed().toLower();
}

// ICU's name for an encoding label; null for UTF-8 (and the labels read as it).
const char* icuEncodingName(const QByteArray& label)
{
    if (label.isEmpty() || label == "utf-8" || label == "utf8" || label == "us-ascii" ||
        label == "ascii" || label.startsWith("utf-16") || label.startsWith("utf16")) {
        // A UTF-16 label on bytes that are plainly not UTF-16 is a lie; ASCII is a subset.
        return nullptr;
    }
    // Feeds labelled Latin-1 mean windows-1252, as browsers assume: 0x80-0x9F are punctuation
    // (curly quotes, dashes), never C1 controls.
    if (label == "iso-8859-1" || label == "iso8859-1" || label == "latin1" ||
        label == "iso_8859-1" || label == "l1" || label == "cp819" || label == "iso-ir-100") {
        return "windows-1252";
    }
    return label.constData();
}

// How the bytes are decoded, from the document's first 64 KiB (or all of it, when shorter).
struct EncodingChoice
{
    QByteArray icuName;    // empty: the bytes are UTF-8 already
    qsizetype skipped = 0; // a byte order mark, dropped
};

EncodingChoice chooseEncoding(QByteArrayView head)
{
    const auto byte = [&](qsizetype i) {
        return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100;
    };
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        return {QByteArray(), 3};
    }
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        return {"UTF-16LE", 2};
    }
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        return {"UTF-16BE", 2};
    }
    if (byte(0) == 0 && byte(1) != 0 && byte(1) < 0x80) {
        return {"UTF-16BE", 0};
    }
    if (byte(0) != 0 && byte(0) < 0x80 && byte(1) == 0) {
        return {"UTF-16LE", 0};
    }
    const QByteArray label = declaredEncoding(head);
    const char* name = icuEncodingName(label);
    return {name ? QByteArray(name) : QByteArray(), 0};
}

constexpr qsizetype headSize = 64 * 1024;

} // namespace

DocumentDecoder::DocumentDecoder() = default;

DocumentDecoder::~DocumentDecoder()
{
    if (m_converter) {
        ucnv_close(m_converter);
    }
}

void DocumentDecoder::choose()
{
    m_chosen = true;
    const EncodingChoice choice = chooseEncoding(m_head);
    if (choice.icuName.isEmpty()) {
        m_skipped = choice.skipped;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(choice.icuName.constData(), &status);
    if (U_FAILURE(status)) {
        // An encoding ICU does not know: the bytes as they are, a mark included.
        if (m_converter) {
            ucnv_close(m_converter);
        }
        m_converter = nullptr;
        return;
    }
    m_skipped = choice.skipped;
}

void DocumentDecoder::decode(QByteArrayView bytes, bool last, QByteArray& out)
{
    if (!m_chosen) {
        m_head.append(bytes.data(), bytes.size());
        if (m_head.size() < headSize && !last) {
            return;
        }
        choose();
        const QByteArray head = std::move(m_head);
        m_head = QByteArray();
        const QByteArrayView rest = QByteArrayView(head).sliced(std::min(m_skipped, head.size()));
        if (m_converter) {
            convert(rest, last, out);
        } else if (out.isEmpty()) {
            out = head.sliced(std::min(m_skipped, head.size())); // taken over, not copied
        } else {
            out.append(rest.data(), rest.size());
        }
        return;
    }
    if (m_converter) {
        convert(bytes, last, out);
    } else {
        out.append(bytes.data(), bytes.size());
    }
}

// ICU's converter keeps its state from piece to piece; its UTF-16 goes to UTF-8 as QString's
// does, a pair cut between two buffers held until its second half is there.
void DocumentDecoder::convert(QByteArrayView bytes, bool last, QByteArray& out)
{
    std::array<char16_t, 8192> buffer{};
    const char* source = bytes.data();
    const char* const limit = source + bytes.size();
    UErrorCode status = U_ZERO_ERROR;
    do {
        char16_t* start = buffer.data();
        if (m_highSurrogate != 0) {
            *start++ = m_highSurrogate;
            m_highSurrogate = 0;
        }
        auto* target = reinterpret_cast<UChar*>(start);
        status = U_ZERO_ERROR;
        ucnv_toUnicode(m_converter,
                       &target,
                       reinterpret_cast<UChar*>(buffer.data() + buffer.size()),
                       &source,
                       limit,
                       nullptr,
                       last,
                       &status);
        auto length = static_cast<qsizetype>(reinterpret_cast<char16_t*>(target) - buffer.data());
        const bool more = status == U_BUFFER_OVERFLOW_ERROR || !last;
        if (more && length > 0 && QChar::isHighSurrogate(buffer[length - 1])) {
            m_highSurrogate = buffer[--length];
        }
        out.append(QStringView(buffer.data(), length).toUtf8());
    } while (status == U_BUFFER_OVERFLOW_ERROR);
}

QByteArray decodeToUTF8(const QByteArray& document)
{
    const EncodingChoice choice =
        chooseEncoding(QByteArrayView(document).first(std::min(document.size(), headSize)));
    if (choice.icuName.isEmpty()) {
        return choice.skipped > 0 ? document.sliced(choice.skipped) : document;
    }
    DocumentDecoder decoder;
    QByteArray out;
    decoder.decode(document, true, out);
    return out;
}

} // namespace tramlo::parsing
