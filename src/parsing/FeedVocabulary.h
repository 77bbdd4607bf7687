#pragma once

// The vocabularies feeds are written in, told apart by namespace URI, and the rules for the
// links and media types they carry; knows no document structure.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstring>
#include <optional>

namespace tramlo::parsing {

// The vocabularies a feed is written in, by namespace URI (never by prefix).
enum class Vocabulary {
    Other,
    RSS, // RSS 0.9x/2.0 (no namespace, or the two URIs early RSS 2.0 feeds declared), 1.0, 0.90
    Atom,
    RDF,
    DublinCore,
    Content,
    Media,
};

Vocabulary vocabularyOf(QByteArrayView namespaceURI);

// Whether the bytes (an element's name, a namespace URI) are `literal`: compared in place, where
// comparing a view with a literal calls into Qt, for every element a document holds.
template <std::size_t N>
bool isNamed(QByteArrayView bytes, const char (&literal)[N])
{
    return bytes.size() == qsizetype(N - 1) && std::memcmp(bytes.data(), literal, N - 1) == 0;
}

// The text trimmed and lower-cased; empty when absent.
QString lowerTrimmed(const std::optional<QString>& text);

// A media type without its parameters, lower-cased ("Text/HTML; charset=utf-8" is text/html).
QString mediaType(const std::optional<QString>& type);

// A link as written resolved against a base; an absolute link, an unreadable one, or one with
// no base to resolve against is kept exactly as written. Escapes stay as written.
QString resolvedLink(const QString& link, const QUrl& base);

// Whether an Atom link's rel names the alternate version: absent or empty, "alternate" in any
// case, or the same in its IANA registry form (http://www.iana.org/assignments/relation/...).
bool isAlternateRelation(const std::optional<QString>& rel);

// A link relation as a plain name: trimmed, lower-cased, the IANA registry's URI form reduced
// to the name it registers.
QString relationName(QStringView rel);

// Whether the relation is `name` (lower-case ASCII) as relationName() reads it; builds no string.
bool isRelation(const std::optional<QString>& rel, QStringView name);

// The media type without its parameters, trimmed, as a view of the text (compare it ignoring
// case); builds no string.
QStringView mediaTypeView(const std::optional<QString>& type);

// The key of an entry that names neither guid, id nor link: its title and its date (ISO 8601,
// UTC; empty when there is none) together, "title\ndate".
QString titleAndDateKey(const QString& title, const std::optional<QDateTime>& date);

// Whether the text starts as an http or https address, in any case.
bool isWebAddress(const QString& text);

} // namespace tramlo::parsing
