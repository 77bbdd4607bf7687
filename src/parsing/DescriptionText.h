#pragma once

// Turns the HTML a feed carries in a description into plain text; knows nothing of feeds.

#include <QString>

namespace tramlo::parsing {

// Tags removed (block elements become a space), comments, script and style dropped, every
// character reference decoded exactly once as HTML5 reads text (every named reference of its
// table, the legacy names also without ';'; decimal; hexadecimal), runs of white space (no-break
// spaces included) collapsed to one space, trimmed. Tags are read the way an HTML tokenizer reads
// them: an attribute value may hold '>', and a
// '<' or '&' that starts no tag or reference stays as text.
//
// The result is "" both for a description made only of tags and for one made only of white
// space; a caller that keeps those apart asks isBlank() of the raw text.
QString htmlToPlainText(const QString& html);

// Runs of white space (no-break spaces included) collapsed to one space, trimmed: for text that
// is already plain.
QString collapseWhiteSpace(const QString& text);

// True when the text is empty or holds only white space (no-break spaces included): the same
// white space that htmlToPlainText() and collapseWhiteSpace() collapse.
bool isBlank(const QString& text);

} // namespace tramlo::parsing
