#pragma once

// What of a post's markup the reading pane may keep: which elements stay, go with their content
// or give only their content, and the checks on the attribute values kept (addresses, inline
// images, language tags). Works on names and values alone; the walk over the parsed post that
// applies these is in PostHTML.cpp.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <string_view>

namespace tramlo::parsing {

enum class PostElementKind {
    Kept,      // written with its allowed attributes
    Dropped,   // gone with everything inside it
    Unwrapped, // replaced by its content
};

// `name` in lower case, as libxml2's HTML parser gives it.
PostElementKind postElementKind(std::string_view name);

// An element that has no content and no end tag (br, hr, img).
bool isVoidPostElement(std::string_view name);

// An address as written, resolved against `base`; empty unless its scheme is one of `schemes`.
QUrl checkedPostURL(const QString& written,
                    const QUrl& base,
                    std::initializer_list<const char*> schemes);

// The bytes of a data: address that is a bitmap image of at most maxInlineImageBytes; empty for
// anything else. SVG is a document, not a bitmap: refused.
QByteArray inlinePostImage(const QString& written);

// A lang attribute's value that may be kept: letters, digits and hyphens, not too long.
bool isPostLanguageTag(const QString& text);

} // namespace tramlo::parsing
