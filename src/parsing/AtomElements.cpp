// The elements of Atom 1.0 (and 0.3) documents: which give the feed's fields and which an
// entry's, how a text construct's type reads, and which link is the alternate one.

#include "AsciiText.h"
#include "FeedReaderState.h"

namespace tramlo::parsing {

namespace {

// An Atom text construct's kind, from its type (and the mode Atom 0.3 used).
TextKind atomTextKind(const XMLAttributes& attributes, bool isContent)
{
    const std::optional<QString> typeAttribute = attributes.value("type");
    const std::optional<QString> modeAttribute = attributes.value("mode");
    const QStringView type = mediaTypeView(typeAttribute);
    const QStringView mode = modeAttribute ? QStringView(*modeAttribute).trimmed() : QStringView();
    const auto is = sameIgnoringCase;
    if (is(mode, u"base64")) {
        return TextKind::Ignored; // Atom 0.3's encoded binary content
    }
    if (type.isEmpty() || is(type, u"text") || is(type, u"text/plain")) {
        return TextKind::Plain;
    }
    if (is(type, u"html") || is(type, u"text/html")) {
        return is(mode, u"xml") ? TextKind::XHTML : TextKind::HTML;
    }
    if (is(type, u"xhtml") || is(type, u"application/xhtml+xml")) {
        return is(mode, u"escaped") ? TextKind::HTML : TextKind::XHTML;
    }
    if (!isContent || type.startsWith(u"text/", Qt::CaseInsensitive)) {
        return TextKind::Plain;
    }
    return TextKind::Ignored; // base64 or other media: no text to show
}

} // namespace

const EntryPrecedence& atomPrecedence()
{
    static constexpr EntryPrecedence precedence{
        .descriptions = {Slot::Summary, Slot::Content, Slot::MediaDescription},
        .dates = {Slot::Published, Slot::Updated, Slot::DCDate},
        .contents = {Slot::Content, Slot::Summary, Slot::MediaDescription}};
    return precedence;
}

// A child of the feed element.
std::optional<Role> RSSParser::Private::startAtomTopLevel(Vocabulary vocabulary,
                                                          QByteArrayView local,
                                                          Role parent,
                                                          const XMLAttributes& attributes)
{
    if (vocabulary != Vocabulary::Atom || parent != Role::Root) {
        return std::nullopt;
    }
    if (isNamed(local, "entry")) {
        return startEntry(true);
    }
    if (isNamed(local, "link")) {
        takeAtomLink(attributes.value("rel"), attributes, feedLinks.alternates);
        return Role::Other;
    }
    if (isNamed(local, "author")) {
        return Role::Author;
    }
    if (isNamed(local, "icon") || isNamed(local, "logo")) {
        begin(isNamed(local, "icon") ? Slot::FeedIcon : Slot::FeedLogo, TextKind::Plain);
        return Role::Other;
    }
    if (isNamed(local, "title") && beginFeedTitle(atomTextKind(attributes, false))) {
        return Role::Other;
    }
    return std::nullopt;
}

// A child of an entry in the Atom namespace.
void RSSParser::Private::startAtomEntryChild(QByteArrayView local, const XMLAttributes& attributes)
{
    if (isNamed(local, "title")) {
        begin(Slot::Title, atomTextKind(attributes, false));
    } else if (isNamed(local, "link")) {
        const std::optional<QString> rel = attributes.value("rel");
        if (isRelation(rel, u"enclosure")) {
            takeEnclosure(attributes.value("href"), attributes);
        } else {
            takeAtomLink(rel, attributes, entry.alternates);
        }
    } else if (isNamed(local, "author")) {
        roles.back() = Role::Author;
    } else if (isNamed(local, "summary")) {
        begin(Slot::Summary, atomTextKind(attributes, false));
    } else if (isNamed(local, "content")) {
        const bool outOfLine = attributes.value("src").has_value();
        begin(Slot::Content, outOfLine ? TextKind::Ignored : atomTextKind(attributes, true));
    } else if (isNamed(local, "published") || isNamed(local, "issued")) { // issued: Atom 0.3
        begin(Slot::Published, TextKind::Plain);
    } else if (isNamed(local, "updated") || isNamed(local, "modified")) { // modified: Atom 0.3
        begin(Slot::Updated, TextKind::Plain);
    }
}

// The entry link is the first alternate link (rel alternate or none), preferring an HTML type;
// self, edit, replies, enclosure and the other rels never are.
void RSSParser::Private::takeAtomLink(const std::optional<QString>& rel,
                                      const XMLAttributes& attributes,
                                      AlternateLinks& links) const
{
    if (!isAlternateRelation(rel)) {
        return;
    }
    const std::optional<QString> href = attributes.value("href");
    const QString written = href ? href->trimmed() : QString();
    if (written.isEmpty()) {
        return;
    }
    const QString link = resolvedLink(written, currentBase());
    const std::optional<QString> typeAttribute = attributes.value("type");
    const QStringView type = mediaTypeView(typeAttribute);
    const bool htmlType = type.isEmpty() || sameIgnoringCase(type, u"text/html") ||
                          sameIgnoringCase(type, u"application/xhtml+xml");
    if (htmlType && links.html.isEmpty()) {
        links.html = link;
    }
    if (links.any.isEmpty()) {
        links.any = link;
    }
}

} // namespace tramlo::parsing
