#pragma once

// A look ahead in a document's received bytes, for the reader's question whether some markup
// may still follow (XMLEventSource::mayStillHold): the bytes are read again from the reader,
// from the end, without holding them.

#include "parsing/ParsedFeed.h" // DocumentReader

#include <QByteArrayView>

namespace tramlo::parsing {

// The last offset of the received (UTF-8) bytes where `text` starts, or where a byte starts that
// the repair drops (a control character, U+FFFE or U+FFFF, a reference to a character XML
// forbids: dropped, they could join two pieces into `text`); -1 for none, -2 when the reader
// cannot read again. `text` is 2 to 32 bytes.
qint64 lastPossibleOffset(DocumentReader& reader, QByteArrayView text);

} // namespace tramlo::parsing
