/*
 * Sorts namespace URIs into vocabularies and normalises the links, relations and media types that
 * feeds carry. The functions share no state and depend only on their arguments. Relations and
 * media types each come in two forms: one builds a lower-cased string, the other works on the
 * caller's text without allocating and leaves case to the comparison.
 */
#include "FeedVocabulary.h"

#include "AsciiText.h"

namespace tramlo::parsing {

Vocabulary vocabularyOf(QByteArrayView uri)
{
    // URIs are compared byte for byte, so case and a final slash count; an element without a
    // namespace is taken as RSS.
    if (uri.isEmpty() || isNamed(uri, "http://purl.org/rss/1.0/") ||
        isNamed(uri, "http://my.netscape.com/rdf/simple/0.9/") ||
        isNamed(uri, "http://backend.userland.com/rss2") ||
        isNamed(uri, "http://blogs.law.harvard.edu/tech/rss")) {
        return Vocabulary::RSS;
    }
    if (isNamed(uri, "http://www.w3.org/2005/Atom") || isNamed(uri, "http://purl.org/atom/ns#")) {
        return Vocabulary::Atom;
    }
    if (isNamed(uri, "http://www.w3.org/1999/02/22-rdf-syntax-ns#")) {
        return Vocabulary::RDF;
    }
    if (isNamed(uri, "http://purl.org/dc/elements/1.1/")) {
        return Vocabulary::DublinCore;
    }
    if (isNamed(uri, "http://purl.org/rss/1.0/modules/content/")) {
        return Vocabulary::Content;
    }
    if (isNamed(uri, "http://search.yahoo.com/mrss/") ||
        isNamed(uri, "http://search.yahoo.com/mrss")) {
        return Vocabulary::Media;
    }
    return Vocabulary::Other;
}

QString lowerTrimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed().toLower() : QString();
}

QString mediaType(const std::optional<QString>& type)
{
    if (!type) {
        return {};
    }
    const qsizetype parameters = type->indexOf(u';'); // cheaper than section(), which splits
    const QStringView written =
        parameters < 0 ? QStringView(*type) : QStringView(*type).first(parameters);
    return written.trimmed().toString().toLower();
}

namespace {

// Whether the link starts with a scheme and its ':' ("https:", "mailto:"), which QUrl reads as an
// absolute address (or finds invalid): kept as written either way, so it need not be parsed.
bool startsWithScheme(QStringView link)
{
    if (link.isEmpty() || !isAsciiLetter(link.front().unicode())) {
        return false;
    }
    // A character that no scheme may hold ends the search, so the colon in "a/b:c" is not reached
    // and the link counts as relative.
    for (const QChar c : link.sliced(1)) {
        const char16_t u = c.unicode();
        if (u == u':') {
            return true;
        }
        if (!isAsciiLetter(u) && !isAsciiDigit(u) && u != u'+' && u != u'-' && u != u'.') {
            return false;
        }
    }
    return false;
}

} // namespace

QString resolvedLink(const QString& link, const QUrl& base)
{
    if (link.isEmpty() || base.isEmpty() || startsWithScheme(link)) {
        return link;
    }
    // What gets here has no scheme, such as "post%20one", which against a base path of
    // /blog/feed.xml becomes /blog/post%20one.
    const QUrl url(link);
    if (!url.isValid() || !url.isRelative()) {
        return link; // kept exactly as written
    }
    // Encoded as written: decoding %20 or %C3%BC would change the address a reader follows.
    return base.resolved(url).toString(QUrl::FullyEncoded);
}

QString relationName(QStringView rel)
{
    constexpr QStringView registry = u"http://www.iana.org/assignments/relation/";
    // Lower-cased before the prefix test, because the registry address is spelt in lower case and
    // startsWith() here minds case.
    QString name = rel.trimmed().toString().toLower();
    if (name.startsWith(registry)) {
        name.remove(0, registry.size());
    }
    return name;
}

bool isRelation(const std::optional<QString>& rel, QStringView name)
{
    // An absent rel matches no name here; isAlternateRelation() handles that default itself.
    if (!rel) {
        return false;
    }
    constexpr QStringView registry = u"http://www.iana.org/assignments/relation/";
    QStringView written = QStringView(*rel).trimmed();
    if (written.startsWith(registry, Qt::CaseInsensitive)) {
        written = written.sliced(registry.size());
    }
    return sameIgnoringCase(written, name);
}

QStringView mediaTypeView(const std::optional<QString>& type)
{
    if (!type) {
        return {};
    }
    const qsizetype parameters = type->indexOf(u';');
    // The view points into the caller's string, so that string must outlive it and stay unchanged.
    // For "Text/HTML; charset=utf-8" the semicolon is at 9 and the view covers "Text/HTML", case
    // kept.
    return (parameters < 0 ? QStringView(*type) : QStringView(*type).first(parameters)).trimmed();
}

bool isAlternateRelation(const std::optional<QString>& rel)
{
    return !rel || QStringView(*rel).trimmed().isEmpty() || isRelation(rel, u"alternate");
}

QString titleAndDateKey(const QString& title, const std::optional<QDateTime>& date)
{
    // Converting to UTC gives one instant one key whatever its offset: 01:00 at +01:00 and 00:00Z
    // both end in T00:00:00Z. The line break stays even without a date.
    return title + u'\n' + (date ? date->toUTC().toString(Qt::ISODate) : QString());
}

bool isWebAddress(const QString& text)
{
    return text.startsWith(u"http://", Qt::CaseInsensitive) ||
           text.startsWith(u"https://", Qt::CaseInsensitive);
}

} // namespace tramlo::parsing
