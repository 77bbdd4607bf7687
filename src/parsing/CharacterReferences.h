#pragma once

// The one reader of character references in XML text and attribute values: numeric ones, the
// five XML names and HTML5's named ones (feeds use those undeclared). Serves the repair pass,
// the event source's attribute values and OPML alike; HTML text, whose rules differ (names
// without ';', Windows-1252 digits), has its own in DescriptionText.

#include <QByteArrayView>
#include <QString>

namespace tramlo::parsing {

struct CharacterReference
{
    enum class Kind {
        None,        // no reference here: the '&' is a literal ampersand
        Character,   // first (and second, when not 0) are the characters it stands for
        Forbidden,   // a numeric reference to a character XML forbids
        UnknownName, // "&name;" with a name neither XML nor HTML defines
    };
    Kind kind = Kind::None;
    qsizetype length = 0; // bytes from the '&' through the ';' (for None: 0)
    char32_t first = 0;
    char32_t second = 0;
    bool isNumeric = false;
    bool isUpperHex = false;   // "&#X41;", which XML itself does not read
    bool isPredefined = false; // one of the five names XML itself defines
};

// The reference that starts at text[0] (an '&').
CharacterReference readCharacterReference(QByteArrayView text);

// UTF-8 text with every reference decoded once; a literal '&', an unknown name and a reference
// to a forbidden character stay as written.
QString decodedCharacterReferences(QByteArrayView utf8);

} // namespace tramlo::parsing
