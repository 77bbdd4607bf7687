#pragma once

// Decodes a feed document's bytes into UTF-8 from the encoding its byte order mark or XML
// declaration names (ICU's converters); repairs nothing else.

#include <QByteArray>

namespace tramlo::parsing {

// The document as UTF-8, without a byte order mark. A BOM wins, then UTF-16's telltale zero
// bytes, then the declaration; unknown labels fall back to UTF-8 (the bytes come back as they
// are, invalid sequences included: the repair replaces those).
QByteArray decodeToUTF8(const QByteArray& document);

} // namespace tramlo::parsing
