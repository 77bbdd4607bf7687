#pragma once

// The address a feed document gives for itself, for a feed file saved from a browser: the file
// has no address of its own, but the document usually names it.

#include <QByteArray>
#include <QString>

namespace tramlo::parsing {

// The document's own address (atom:link rel="self"), else its home page (RSS channel link, Atom
// link rel="alternate"), else empty. Reads no more than the document's start; loads nothing.
QString feedSelfAddress(const QByteArray& document);

} // namespace tramlo::parsing
