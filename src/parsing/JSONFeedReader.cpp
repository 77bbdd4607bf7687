#include "JSONFeedReader.h"

#include "DateReader.h"
#include "DescriptionText.h"
#include "EntryContent.h"
#include "EntryRules.h"
#include "FeedVocabulary.h"
#include "JSONItemLimit.h"
#include "UTF8Sequence.h"
#include "XMLEventSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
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

bool isJSONFeedVersion(const QJsonValue& version)
{
    const QString text = version.toString().trimmed();
    return text.startsWith(u"https://jsonfeed.org/version/", Qt::CaseInsensitive) ||
           text.startsWith(u"http://jsonfeed.org/version/", Qt::CaseInsensitive);
}

// A member's text, trimmed; empty when it is missing, not a string, or blank.
QString textOf(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

// A URL member resolved against the base; empty when missing or not a string.
QString linkOf(const QJsonObject& object, QStringView key, const QUrl& base)
{
    const QString written = textOf(object, key);
    return written.isEmpty() ? QString() : resolvedLink(written, base);
}

// An item's id as text: JSON Feed asks readers to take a number (or other scalar) as its text.
QString idOf(const QJsonObject& item)
{
    const QJsonValue id = item.value(u"id");
    if (id.isString()) {
        return id.toString().trimmed();
    }
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
            return QString::number(qint64(number));
        }
        return QString::number(number, 'g', 17);
    }
    if (id.isBool()) {
        return id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

// content_text, content_html, summary: the descriptions, in precedence order.
std::optional<QString> descriptionOf(const QJsonObject& item)
{
    static constexpr std::array<std::pair<const char16_t*, bool>, 3> sources = {
        {{u"content_text", false}, {u"content_html", true}, {u"summary", false}}};
    return firstDescription(sources.size(), [&](std::size_t i) -> std::optional<DescriptionSource> {
        const QJsonValue value = item.value(sources[i].first);
        if (!value.isString()) {
            return std::nullopt;
        }
        return DescriptionSource{value.toString(), sources[i].second};
    });
}

// The whole post as HTML: content_html, else content_text escaped, else the summary escaped.
QString contentOf(const QJsonObject& item)
{
    for (const char16_t* key : {u"content_html", u"content_text", u"summary"}) {
        const QJsonValue value = item.value(key);
        if (!value.isString()) {
            continue;
        }
        const QString written = value.toString();
        if (isBlank(written)) {
            continue;
        }
        const bool isHTML = key == std::u16string_view(u"content_html");
        return boundedContent(isHTML ? written : escapedHTML(written.trimmed()));
    }
    return {};
}

// The first author's name: version 1.1's authors array, else version 1.0's author object.
QString authorOf(const QJsonObject& object)
{
    const QJsonValue authors = object.value(u"authors");
    const QJsonValue first = authors.isArray() ? authors.toArray().first() : QJsonValue();
    for (const QJsonValue& author : {first, object.value(u"author")}) {
        if (author.isObject()) {
            if (const QString name = textOf(author.toObject(), u"name"); !name.isEmpty()) {
                return authorText(name);
            }
        }
    }
    return {};
}

std::vector<ParsedEnclosure> attachmentsOf(const QJsonObject& item, const QUrl& base)
{
    std::vector<ParsedEnclosure> enclosures;
    for (const QJsonValue& value : item.value(u"attachments").toArray()) {
        if (enclosures.size() >= std::size_t(maxEnclosuresPerEntry)) {
            break;
        }
        const QJsonObject attachment = value.toObject();
        const QJsonValue url = attachment.value(u"url");
        if (!url.isString()) {
            continue;
        }
        const QJsonValue type = attachment.value(u"mime_type");
        const double size = attachment.value(u"size_in_bytes").toDouble();
        // Whole numbers only, and only those a qint64 holds.
        const std::optional<qint64> length = size >= 1 && size < 9e18 && size == std::trunc(size)
                                                 ? std::optional<qint64>(qint64(size))
                                                 : std::nullopt;
        if (std::optional<ParsedEnclosure> enclosure = enclosureOf(
                url.toString(),
                type.isString() ? std::optional<QString>(type.toString()) : std::nullopt,
                length,
                base)) {
            enclosures.push_back(std::move(*enclosure));
        }
    }
    return enclosures;
}

ParsedEntry entryOf(const QJsonObject& item, const QUrl& base, const DateReader& dates)
{
    ParsedEntry entry;
    entry.title = entryTitle(textOf(item, u"title"));
    entry.link = firstLink({linkOf(item, u"url", base), linkOf(item, u"external_url", base)});
    entry.description = descriptionOf(item);
    static constexpr std::array<const char16_t*, 2> dateKeys = {u"date_published",
                                                                u"date_modified"};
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
    // Items past those kept are cut from the text, counted, before Qt builds the whole tree.
    LimitedItems limited = keepFirstItems(json, maxEntriesPerDocument);
    json = std::move(limited.json);
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // Stray bytes become U+FFFD, as in an XML document, and the rest is read.
        document = QJsonDocument::fromJson(withInvalidUTF8Replaced(json), &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return feed;
    }
    const QJsonObject root = document.object();
    if (!isJSONFeedVersion(root.value(u"version"))) {
        return feed;
    }
    feed.isFeed = true;
    feed.entriesLeftOut = limited.objectsLeftOut;
    // feed_url is where the feed says it lives: the base for its relative URLs.
    QUrl base = baseURL;
    if (const QString feedURL = linkOf(root, u"feed_url", baseURL); !feedURL.isEmpty()) {
        const QUrl written(feedURL);
        if (written.isValid() && !written.isRelative()) {
            base = written;
        }
    }
    if (const QString title = textOf(root, u"title"); !title.isEmpty()) {
        feed.feedTitle = title;
    }
    feed.homePage = linkOf(root, u"home_page_url", base);
    feed.iconURL = linkOf(root, u"favicon", base);
    if (feed.iconURL.isEmpty()) {
        feed.iconURL = linkOf(root, u"icon", base);
    }
    const DateReader dates;
    const QString feedAuthor = authorOf(root); // an item's author when it names none
    const QJsonArray items = root.value(u"items").toArray();
    feed.entries.reserve(std::size_t(std::min<qsizetype>(items.size(), maxEntriesPerDocument)));
    for (const QJsonValue& item : items) {
        if (!item.isObject()) {
            continue;
        }
        if (feed.entries.size() >= std::size_t(maxEntriesPerDocument)) {
            ++feed.entriesLeftOut;
        } else {
            feed.entries.push_back(entryOf(item.toObject(), base, dates));
            if (feed.entries.back().author.isEmpty()) {
                feed.entries.back().author = feedAuthor;
            }
        }
    }
    return feed;
}

} // namespace tramlo::parsing
