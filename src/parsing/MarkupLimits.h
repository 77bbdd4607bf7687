#pragma once

// Takes out of a document, before libxml2 reads it, the markup whose cost inside libxml2 has no
// useful bound: the internal subset's parameter entities (their declarations and references;
// feeds do not use them, and chains of them send libxml2's recover mode into a loop without end)
// and the attributes of one element beyond the first maxAttributesPerElement (libxml2 checks each
// attribute against all before it). Parses nothing; linear in the document's size.

#include <QByteArray>

namespace tramlo::parsing {

inline constexpr int maxAttributesPerElement = 256;

// The document (UTF-8 or any ASCII-compatible text, XML or HTML) with its internal subset
// reduced to general entities' declarations (parameter entities and their references removed)
// and each start tag cut to its first maxAttributesPerElement attributes. A document that needs
// neither comes back shared, not copied.
QByteArray limitMarkup(const QByteArray& document);

} // namespace tramlo::parsing
