#pragma once

// Reads a JSON Feed (version 1 or 1.1) document into the values an XML feed gives; never
// downloads anything.

#include "parsing/ParsedFeed.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

namespace tramlo::parsing {

// Whether the bytes are laid out as JSON at all: an object, after any byte order mark and
// white space. Cheap; decides only which reader a document gets.
bool looksLikeJSON(QByteArrayView bytes);

// The feed the document holds. Malformed JSON, JSON nested deeper than an XML document may be,
// and JSON without a JSON Feed version are no feed (isFeed false, nothing else set). Fields of
// the wrong type count as missing; relative URLs resolve against feed_url, else baseURL.
ParsedFeed readJSONFeed(const QByteArray& bytes, const QUrl& baseURL);

} // namespace tramlo::parsing
