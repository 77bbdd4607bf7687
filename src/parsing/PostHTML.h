#pragma once

// A post's HTML as the reading pane may show it: untrusted markup reduced to an allow-list of
// elements and attributes, addresses resolved and checked, images named for the app to fetch.
// Knows nothing of feeds, widgets or the network.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

namespace tramlo::parsing {

// The store keeps this much of a post's HTML (UTF-8 bytes): any real post fits.
inline constexpr qsizetype maxStoredContentBytes = 1024 * 1024;
// Images shown per post; later ones are their alt text.
inline constexpr int maxImagesPerPost = 50;
// A data: image is decoded up to this size; a larger one is its alt text.
inline constexpr qsizetype maxInlineImageBytes = 1024 * 1024;

// One image of the cleaned post. Its <img> names it as "tramlo-image:<index>", which no engine
// can fetch: the app loads it (url) or decodes it (bytes) and hands it over under that name.
struct PostImage
{
    QUrl url;         // http or https; empty for an inline image
    QByteArray bytes; // the decoded data: image; empty for a fetched one
    QString alt;
};

struct CleanPost
{
    QString html; // a fragment of allowed markup only
    std::vector<PostImage> images;
    // A long post as consecutive pieces that each stand alone (html is all of them joined), so
    // it can be shown a piece at a time; empty when the post is one piece.
    std::vector<QString> pieces;
};

// The name under which image `index` of a CleanPost is shown.
QUrl postImageName(int index);

// Parses `html` with libxml2's HTML parser (the network off, its attribute bound as for feed
// documents) and writes back only: p, div, span, h1-h6, ul, ol, li, dl, dt, dd, a, img, em,
// strong, b, i, u, s, del, ins, mark, small, sub, sup, q, cite, abbr, kbd, samp, var, code, pre,
// blockquote, table, caption, thead, tbody, tfoot, tr, th, td, figure, figcaption, br, hr; and
// of attributes href (a: http, https, mailto), src (img: http, https, or a data: image), alt,
// title, dir, lang, and colspan/rowspan on cells. script, style, iframe, object, embed, form and
// the like go with their content; other elements are replaced by their content. Relative
// addresses resolve against `base`.
CleanPost cleanPostHTML(const QString& html, const QUrl& base);

// The HTML as stored: at most maxStoredContentBytes of UTF-8, cut before a tag the cut would
// split and never inside a character.
QString storedContentHTML(const QString& html);

} // namespace tramlo::parsing
