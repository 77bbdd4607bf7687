#pragma once

// Turns the HTML a feed carries in a description into plain text; knows nothing of feeds.

#include <QString>

namespace tramlo::parsing {

// Tags removed (block elements become a space), script and style dropped, every character
// reference decoded exactly once, runs of white space (no-break spaces included) collapsed to one
// space, trimmed. A description made only of tags gives the empty text.
QString htmlToPlainText(const QString& html);

// Runs of white space (no-break spaces included) collapsed to one space, trimmed: for text that
// is already plain.
QString collapseWhiteSpace(const QString& text);

} // namespace tramlo::parsing
