/*
 * Decides from fixed lists and simple checks what of a post's markup is kept: unlisted elements
 * are reduced to their content, unlisted schemes and image types are refused. Each function works
 * on its arguments alone and keeps no state between calls. The value checks report a refusal as an
 * empty result or false, without a reason.
 */
#include "PostAllowList.h"

#include "PostHTML.h"

#include <array>

namespace tramlo::parsing {

namespace {

constexpr qsizetype maxLanguageTagLength = 35;

} // namespace

// libxml2's HTML parser gives element names in lower case.
PostElementKind postElementKind(std::string_view name)
{
    static constexpr std::string_view kept[] = {
        "a",     "abbr",   "b",   "blockquote", "br",    "caption",    "cite",   "code",  "dd",
        "del",   "div",    "dl",  "dt",         "em",    "figcaption", "figure", "h1",    "h2",
        "h3",    "h4",     "h5",  "h6",         "hr",    "i",          "img",    "ins",   "kbd",
        "li",    "mark",   "ol",  "p",          "pre",   "q",          "s",      "samp",  "small",
        "span",  "strong", "sub", "sup",        "table", "tbody",      "td",     "tfoot", "th",
        "thead", "tr",     "u",   "ul",         "var"};
    static constexpr std::string_view dropped[] = {
        "applet", "base",  "button", "canvas", "dialog", "form", "frame",    "frameset", "head",
        "iframe", "input", "link",   "map",    "math",   "meta", "noembed",  "noframes", "object",
        "option", "param", "script", "select", "style",  "svg",  "template", "textarea"};
    // The comparison is exact, so case matters: "SCRIPT" would match neither list and come back
    // Unwrapped, which keeps its content, where "script" is Dropped.
    for (std::string_view allowed : kept) {
        if (allowed == name) {
            return PostElementKind::Kept;
        }
    }
    for (std::string_view gone : dropped) {
        if (gone == name) {
            return PostElementKind::Dropped;
        }
    }
    if (name == "title" || name == "noscript") {
        return PostElementKind::Dropped;
    }
    // The rest give their content only. That includes embed, source and track: void in HTML, but
    // libxml2 (an HTML 4 parser) hands them the text that follows, which is the post's own.
    return PostElementKind::Unwrapped;
}

bool isVoidPostElement(std::string_view name)
{
    return name == "br" || name == "hr" || name == "img";
}

QUrl checkedPostURL(const QString& written,
                    const QUrl& base,
                    std::initializer_list<const char*> schemes)
{
    const QString trimmed = written.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid()) {
        return {};
    }
    // Resolving comes before the scheme check, because a relative address has no scheme of its own
    // and takes the base's. With an empty base it still has none and is refused below.
    if (url.isRelative()) {
        url = base.resolved(url);
    }
    const QString scheme = url.scheme().toLower();
    for (const char* allowed : schemes) {
        if (scheme == QLatin1StringView(allowed)) {
            return url;
        }
    }
    return {};
}

QByteArray inlinePostImage(const QString& written)
{
    const QString text = written.trimmed();
    if (!text.startsWith(u"data:", Qt::CaseInsensitive)) {
        return {};
    }
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) {
        return {};
    }
    // The 5 skips "data:". For "data:image/PNG; base64,AAAA" the comma is at 22, so the 17
    // characters between give "image/png;base64" once lowered and stripped of spaces.
    const QString header = text.mid(5, comma - 5).toLower().remove(u' ');
    static const std::array<QLatin1StringView, 5> types = {QLatin1StringView("image/png"),
                                                           QLatin1StringView("image/jpeg"),
                                                           QLatin1StringView("image/gif"),
                                                           QLatin1StringView("image/webp"),
                                                           QLatin1StringView("image/bmp")};
    bool isBitmap = false;
    for (const QLatin1StringView type : types) {
        isBitmap = isBitmap || header == type + QLatin1StringView(";base64");
    }
    const qsizetype encodedSize = text.size() - comma - 1;
    // Four base64 characters carry at most three bytes, so this refuses oversized images before
    // memory is spent on decoding them. Padding makes the estimate too high (8 characters ending
    // in "==" give 6, but decode to 4), hence the slack of 3; the exact check follows the
    // decoding.
    if (!isBitmap || encodedSize / 4 * 3 > maxInlineImageBytes + 3) {
        return {};
    }
    // Without the abort flag Qt skips characters outside the base64 alphabet and decodes the rest;
    // with it, one such character refuses the whole image.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(comma + 1).toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > maxInlineImageBytes) {
        return {};
    }
    return decoded.decoded;
}

bool isPostLanguageTag(const QString& text)
{
    if (text.isEmpty() || text.size() > maxLanguageTagLength) {
        return false;
    }
    for (const QChar c : text) {
        // isLetterOrNumber() accepts letters of every script; the 0x80 bound narrows it to ASCII.
        // "en-GB" passes, "en_GB" does not.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-') {
            return false;
        }
    }
    return true;
}

} // namespace tramlo::parsing
