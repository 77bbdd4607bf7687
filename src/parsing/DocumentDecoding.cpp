#include "DocumentDecoding.h"

#include <QByteArrayView>
#include <QString>

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>
#include <optional>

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

// `bytes` in `encoding` (an ICU name) as UTF-8; absent when ICU knows no such encoding.
std::optional<QByteArray> transcodeToUTF8(QByteArrayView bytes, const char* encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding, &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status) || !converter) {
        return std::nullopt;
    }
    const auto sourceLength = static_cast<int32_t>(bytes.size());
    QString text(bytes.size() + 16, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter.get(),
                                   reinterpret_cast<UChar*>(text.data()),
                                   static_cast<int32_t>(text.size()),
                                   bytes.data(),
                                   sourceLength,
                                   &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.resize(length);
        status = U_ZERO_ERROR;
        length = ucnv_toUChars(converter.get(),
                               reinterpret_cast<UChar*>(text.data()),
                               static_cast<int32_t>(text.size()),
                               bytes.data(),
                               sourceLength,
                               &status);
    }
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        return std::nullopt;
    }
    text.truncate(length);
    return text.toUtf8();
}

} // namespace

QByteArray decodeToUTF8(const QByteArray& document)
{
    const auto byte = [&](qsizetype i) {
        return i < document.size() ? static_cast<unsigned char>(document[i]) : 0x100;
    };
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        return document.sliced(3);
    }
    const char* utf16 = nullptr;
    qsizetype skip = 0;
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        utf16 = "UTF-16LE";
        skip = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        utf16 = "UTF-16BE";
        skip = 2;
    } else if (byte(0) == 0 && byte(1) != 0 && byte(1) < 0x80) {
        utf16 = "UTF-16BE";
    } else if (byte(0) != 0 && byte(0) < 0x80 && byte(1) == 0) {
        utf16 = "UTF-16LE";
    }
    if (utf16) {
        if (auto text = transcodeToUTF8(QByteArrayView(document).sliced(skip), utf16)) {
            return *text;
        }
        return document;
    }
    const QByteArray label = declaredEncoding(document);
    if (const char* encoding = icuEncodingName(label)) {
        if (auto text = transcodeToUTF8(document, encoding)) {
            return *text;
        }
    }
    return document;
}

} // namespace tramlo::parsing
