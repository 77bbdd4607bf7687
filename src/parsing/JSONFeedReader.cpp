#include "JSONFeedReader.h"

#include "DateReader.h"
#include "DescriptionText.h"
#include "EntryContent.h"
#include "EntryRules.h"
#include "FeedVocabulary.h"
#include "JSONItemLimit.h"
#include "UTF8Sequence.h"
#include "XMLEventSource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <simdjson.h>
#include <string_view>

namespace tramlo::parsing {

namespace {

QByteArrayView withoutByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

// Whether arrays and objects nest deeper than `limit` anywhere; strings are skipped whole, so
// brackets inside them count for nothing. Runs before the parser builds anything.
bool nestsDeeperThan(QByteArrayView json, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

using JSONElement = simdjson::dom::element;
using JSONObject = simdjson::dom::object;

// A member's value; the last one when the key is written twice (as Qt's reader took it).
std::optional<JSONElement> member(JSONObject object, std::string_view key)
{
    std::optional<JSONElement> found;
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == key) {
            found = field.value;
        }
    }
    return found;
}

QString fromUTF8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A member's text as written; none when it is missing or not a string.
std::optional<QString> stringOf(JSONObject object, std::string_view key)
{
    const std::optional<JSONElement> value = member(object, key);
    std::string_view text;
    if (!value || value->get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return fromUTF8(text);
}

// A member's text, trimmed; empty when it is missing, not a string, or blank.
QString textOf(JSONObject object, std::string_view key)
{
    const std::optional<QString> text = stringOf(object, key);
    return text ? text->trimmed() : QString();
}

std::optional<JSONObject> objectOf(std::optional<JSONElement> value)
{
    JSONObject object;
    if (!value || value->get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return object;
}

// The elements of an array member, in order; none for a value that is no array (an array made
// by default is no empty one: simdjson asserts on reading it).
std::vector<JSONElement> elementsOf(std::optional<JSONElement> value)
{
    simdjson::dom::array array;
    std::vector<JSONElement> elements;
    if (value && value->get_array().get(array) == simdjson::SUCCESS) {
        elements.reserve(array.size());
        for (const JSONElement element : array) {
            elements.push_back(element);
        }
    }
    return elements;
}

bool isJSONFeedVersion(JSONObject root)
{
    const QString text = textOf(root, "version");
    return text.startsWith(u"https://jsonfeed.org/version/", Qt::CaseInsensitive) ||
           text.startsWith(u"http://jsonfeed.org/version/", Qt::CaseInsensitive);
}

// A URL member resolved against the base; empty when missing or not a string.
QString linkOf(JSONObject object, std::string_view key, const QUrl& base)
{
    const QString written = textOf(object, key);
    return written.isEmpty() ? QString() : resolvedLink(written, base);
}

// A number as a double, as JSON has it; none for anything else.
std::optional<double> numberOf(std::optional<JSONElement> value)
{
    double number = 0;
    if (!value || !value->is_number() || value->get_double().get(number) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return number;
}

// An item's id as text: JSON Feed asks readers to take a number (or other scalar) as its text.
QString idOf(JSONObject item)
{
    const std::optional<JSONElement> id = member(item, "id");
    if (!id) {
        return {};
    }
    std::string_view text;
    if (id->get_string().get(text) == simdjson::SUCCESS) {
        return fromUTF8(text).trimmed();
    }
    if (const std::optional<double> number = numberOf(id)) {
        if (std::isfinite(*number) && *number == std::trunc(*number) && std::fabs(*number) < 1e15) {
            return QString::number(qint64(*number));
        }
        return QString::number(*number, 'g', 17);
    }
    bool flag = false;
    if (id->get_bool().get(flag) == simdjson::SUCCESS) {
        return flag ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

// content_text, content_html, summary: the descriptions, in precedence order.
std::optional<QString> descriptionOf(JSONObject item)
{
    static constexpr std::array<std::pair<std::string_view, bool>, 3> sources = {
        {{"content_text", false}, {"content_html", true}, {"summary", false}}};
    return firstDescription(sources.size(), [&](std::size_t i) -> std::optional<DescriptionSource> {
        std::optional<QString> text = stringOf(item, sources[i].first);
        if (!text) {
            return std::nullopt;
        }
        return DescriptionSource{std::move(*text), sources[i].second};
    });
}

// The whole post as HTML: content_html, else content_text escaped, else the summary escaped.
QString contentOf(JSONObject item)
{
    for (const std::string_view key : {"content_html", "content_text", "summary"}) {
        const std::optional<QString> written = stringOf(item, key);
        if (!written || isBlank(*written)) {
            continue;
        }
        const bool isHTML = key == "content_html";
        return boundedContent(isHTML ? *written : escapedHTML(written->trimmed()));
    }
    return {};
}

// The first author's name: version 1.1's authors array, else version 1.0's author object.
QString authorOf(JSONObject object)
{
    std::optional<JSONElement> first;
    simdjson::dom::array authors;
    if (const std::optional<JSONElement> written = member(object, "authors");
        written && written->get_array().get(authors) == simdjson::SUCCESS && authors.size() > 0) {
        first = authors.at(0).value_unsafe();
    }
    for (const std::optional<JSONElement>& author : {first, member(object, "author")}) {
        if (const std::optional<JSONObject> found = objectOf(author)) {
            if (const QString name = textOf(*found, "name"); !name.isEmpty()) {
                return authorText(name);
            }
        }
    }
    return {};
}

std::vector<ParsedEnclosure> attachmentsOf(JSONObject item, const QUrl& base)
{
    std::vector<ParsedEnclosure> enclosures;
    for (const JSONElement value : elementsOf(member(item, "attachments"))) {
        if (enclosures.size() >= std::size_t(maxEnclosuresPerEntry)) {
            break;
        }
        const std::optional<JSONObject> attachment = objectOf(value);
        const std::optional<QString> url = attachment ? stringOf(*attachment, "url") : std::nullopt;
        if (!url) {
            continue;
        }
        const double size = numberOf(member(*attachment, "size_in_bytes")).value_or(0);
        // Whole numbers only, and only those a qint64 holds.
        const std::optional<qint64> length = size >= 1 && size < 9e18 && size == std::trunc(size)
                                                 ? std::optional<qint64>(qint64(size))
                                                 : std::nullopt;
        if (std::optional<ParsedEnclosure> enclosure =
                enclosureOf(*url, stringOf(*attachment, "mime_type"), length, base)) {
            enclosures.push_back(std::move(*enclosure));
        }
    }
    return enclosures;
}

ParsedEntry entryOf(JSONObject item, const QUrl& base, const DateReader& dates)
{
    ParsedEntry entry;
    entry.title = entryTitle(textOf(item, "title"));
    entry.link = firstLink({linkOf(item, "url", base), linkOf(item, "external_url", base)});
    entry.description = descriptionOf(item);
    static constexpr std::array<std::string_view, 2> dateKeys = {"date_published", "date_modified"};
    entry.pubDate = firstDate(dates, dateKeys.size(), [&](std::size_t i) {
        return std::optional<QString>(textOf(item, dateKeys[i]));
    });
    entry.entryKey = entryKeyOf({idOf(item)}, entry.link, entry.title, entry.pubDate);
    entry.contentHTML = contentOf(item);
    entry.contentBase = base.toString(QUrl::FullyEncoded);
    entry.author = authorOf(item);
    entry.enclosures = attachmentsOf(item, base);
    return entry;
}

} // namespace

bool looksLikeJSON(QByteArrayView bytes)
{
    for (const char c : withoutByteOrderMark(bytes)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return c == '{';
        }
    }
    return false;
}

ParsedFeed readJSONFeed(const QByteArray& bytes, const QUrl& baseURL)
{
    ParsedFeed feed;
    QByteArray json = bytes;
    if (json.startsWith("\xEF\xBB\xBF")) {
        json = json.sliced(3);
    }
    if (nestsDeeperThan(json, XMLEventSource::maxDepth)) {
        return feed;
    }
    // Items past those kept are cut from the text, counted, before the parser reads the rest.
    LimitedItems limited = keepFirstItems(json, maxEntriesPerDocument);
    json = std::move(limited.json);
    simdjson::dom::parser parser;
    JSONElement document;
    simdjson::error_code error =
        parser.parse(json.constData(), std::size_t(json.size())).get(document);
    if (error == simdjson::UTF8_ERROR) {
        // Stray bytes become U+FFFD, as in an XML document, and the rest is read.
        json = withInvalidUTF8Replaced(json);
        error = parser.parse(json.constData(), std::size_t(json.size())).get(document);
    }
    JSONObject root;
    if (error != simdjson::SUCCESS || document.get_object().get(root) != simdjson::SUCCESS ||
        !isJSONFeedVersion(root)) {
        return feed;
    }
    feed.isFeed = true;
    feed.entriesLeftOut = limited.objectsLeftOut;
    // feed_url is where the feed says it lives: the base for its relative URLs.
    QUrl base = baseURL;
    if (const QString feedURL = linkOf(root, "feed_url", baseURL); !feedURL.isEmpty()) {
        const QUrl written(feedURL);
        if (written.isValid() && !written.isRelative()) {
            base = written;
        }
    }
    if (const QString title = textOf(root, "title"); !title.isEmpty()) {
        feed.feedTitle = title;
    }
    feed.homePage = linkOf(root, "home_page_url", base);
    feed.iconURL = linkOf(root, "favicon", base);
    if (feed.iconURL.isEmpty()) {
        feed.iconURL = linkOf(root, "icon", base);
    }
    const DateReader dates;
    const QString feedAuthor = authorOf(root); // an item's author when it names none
    const std::vector<JSONElement> items = elementsOf(member(root, "items"));
    feed.entries.reserve(std::min<std::size_t>(items.size(), maxEntriesPerDocument));
    for (const JSONElement item : items) {
        const std::optional<JSONObject> object = objectOf(item);
        if (!object) {
            continue;
        }
        if (feed.entries.size() >= std::size_t(maxEntriesPerDocument)) {
            ++feed.entriesLeftOut;
        } else {
            feed.entries.push_back(entryOf(*object, base, dates));
            if (feed.entries.back().author.isEmpty()) {
                feed.entries.back().author = feedAuthor;
            }
        }
    }
    return feed;
}

} // namespace tramlo::parsing
