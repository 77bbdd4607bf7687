#pragma once

// Cuts a JSON Feed's "items" array to its first entries before the document is parsed: Qt's
// JSON reader builds the whole tree at once, and a million small items cost half a gigabyte
// there. Reads the text only; parses nothing into values.

#include <QByteArray>

namespace tramlo::parsing {

struct LimitedItems
{
    QByteArray json;        // the document with every top-level "items" array cut
    int objectsLeftOut = 0; // objects removed from those arrays
};

// The JSON text with each "items" array of the top-level object keeping its elements up to and
// including its maxObjects-th object. A document that needs no cut, or whose structure the scan
// cannot follow, comes back shared and unchanged.
LimitedItems keepFirstItems(const QByteArray& json, int maxObjects);

} // namespace tramlo::parsing
