#pragma once

// The whole-post fields of an entry (content as HTML, author, enclosures) as every format gives
// them: the escapes, bounds and address rules they share; knows no document structure.

#include "parsing/ParsedFeed.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace tramlo::parsing {

// A post's content is kept up to this many bytes of UTF-8 in the parse (the store keeps less):
// enough for any real post, while a document cannot make each of its entries carry megabytes.
inline constexpr qsizetype maxContentBytes = 4 * 1024 * 1024;
// An author is a name (or an address and a name), never a text.
inline constexpr qsizetype maxAuthorLength = 1024;
// Enclosures kept per entry, and the longest address kept (longer ones are dropped).
inline constexpr int maxEnclosuresPerEntry = 64;
inline constexpr qsizetype maxEnclosureURLLength = 8 * 1024;

// Text as HTML: '&', '<' and '>' escaped (and '"' inside an attribute value).
void appendEscapedHTML(std::string& out, QByteArrayView utf8, bool inAttribute = false);
QString escapedHTML(QStringView text);

// HTML elements that have no end tag: markup rebuilt from XML writes <br>, never <br></br>.
bool isVoidElement(QByteArrayView localName);

// HTML (UTF-8) as the entry's content: cut to maxContentBytes, before a tag the cut would split
// and never inside a character.
QString contentFromUTF8(std::string_view html);
QString boundedContent(QString html);

// An author as kept: white space collapsed, trimmed, at most maxAuthorLength characters.
QString authorText(const QString& written);

// An enclosure from its address (resolved against base), type and length as written; none for
// an address that is empty, too long, or not http or https once resolved.
std::optional<ParsedEnclosure> enclosureOf(const QString& url,
                                           const std::optional<QString>& type,
                                           std::optional<qint64> length,
                                           const QUrl& base);
// A length written as text: a positive whole number, else none.
std::optional<qint64> positiveLength(const std::optional<QString>& text);

} // namespace tramlo::parsing
