// The parser's text captures: what an element's text is collected as (plain, HTML, XHTML
// rebuilt as markup), the xml:base in scope where it was written, and where a finished text goes
// (the feed's fields, or the entry's first occurrence of each).

#include "DescriptionText.h"
#include "EntryContent.h"
#include "FeedReaderState.h"

namespace tramlo::parsing {

QString fromUTF8(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString trimmedText(const std::string& utf8)
{
    return fromUTF8(utf8).trimmed();
}

// An ASCII character answers without building the string (a description is long); past the
// first non-ASCII byte, QString's white space decides.
bool isBlank(const CapturedText& field)
{
    if (!field.present) {
        return true;
    }
    for (const char c : field.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return trimmedText(field.text).isEmpty();
        }
        if (!QChar::isSpace(byte)) {
            return false;
        }
    }
    return true;
}

// With its attributes (an image's address, a link's target); the names local, as an HTML reader
// expects them.
void appendStartTag(std::string& out, const XMLName& name, const XMLAttributes& attributes)
{
    out.append(1, '<').append(name.localName.data(), std::size_t(name.localName.size()));
    for (int i = 0; i < attributes.count(); ++i) {
        out.append(1, ' ');
        if (const QByteArrayView prefix = attributes.prefixAt(i); !prefix.isEmpty()) {
            out.append(prefix.data(), std::size_t(prefix.size())).append(1, ':');
        }
        const QByteArrayView local = attributes.localNameAt(i);
        out.append(local.data(), std::size_t(local.size())).append("=\"");
        appendEscapedHTML(out, attributes.valueAt(i).toUtf8(), true);
        out.append(1, '"');
    }
    out.append(1, '>');
}

void RSSParser::Private::pushBase(const XMLAttributes& attributes)
{
    if (const std::optional<QString> base = attributes.value("xml:base")) {
        const QUrl written(base->trimmed());
        const QUrl above = currentBase();
        bases.emplace_back(roles.size(), above.isEmpty() ? written : above.resolved(written));
    }
}

void RSSParser::Private::takeFeedLink(Slot slot, const QString& link)
{
    QString* target = nullptr;
    switch (slot) {
    case Slot::ChannelLink:
        target = &feedLinks.channelLink;
        break;
    case Slot::FeedIcon:
        target = &feedLinks.atomIcon;
        break;
    case Slot::FeedLogo:
        target = &feedLinks.atomLogo;
        break;
    case Slot::ImageURL:
        target = &feedLinks.imageURL;
        break;
    default:
        return;
    }
    if (target->isEmpty()) {
        *target = link;
    }
}

void RSSParser::Private::begin(Slot slot, TextKind kind, bool isPermaLink)
{
    capture = Capture{.slot = slot,
                      .kind = kind,
                      .nested = 0,
                      .text = {},
                      .base = currentBase(),
                      .isPermaLink = isPermaLink};
}

void RSSParser::Private::characters(QByteArrayView utf8)
{
    if (!capture) {
        return;
    }
    if (capture->kind == TextKind::XHTML) {
        appendEscapedHTML(capture->text, utf8); // literal text in markup read as HTML
    } else {
        capture->text.append(utf8.data(), static_cast<size_t>(utf8.size()));
    }
}

QString RSSParser::Private::textOf(const CapturedText& field) const
{
    switch (field.kind) {
    case TextKind::HTML:
    case TextKind::XHTML:
        return htmlToPlainText(fromUTF8(field.text));
    case TextKind::Plain:
        return trimmedText(field.text);
    case TextKind::Ignored:
        break;
    }
    return {};
}

void RSSParser::Private::finishCapture()
{
    Capture done = std::move(*capture);
    capture.reset();
    CapturedText captured{
        .text = std::move(done.text), .kind = done.kind, .present = true, .base = done.base};
    switch (done.slot) {
    case Slot::FeedTitle: {
        const QString title = textOf(captured);
        if (!title.isEmpty()) {
            feed.feedTitle = title;
        }
        return;
    }
    case Slot::FeedAuthor:
        if (feedAuthor.isEmpty()) {
            feedAuthor = authorText(fromUTF8(captured.text));
        }
        return;
    case Slot::FallbackTitle: {
        const QString title = textOf(captured);
        if (!title.isEmpty()) {
            fallbackTitle = title;
        }
        return;
    }
    case Slot::ChannelLink:
    case Slot::FeedIcon:
    case Slot::FeedLogo:
    case Slot::ImageURL:
        if (entryDepth == 0) {
            takeFeedLink(done.slot, resolvedLink(trimmedText(captured.text), done.base));
        }
        return;
    default:
        break;
    }
    if (entryDepth == 0 || captured.kind == TextKind::Ignored || isBlank(captured)) {
        return;
    }
    CapturedText& field = entry.fields[static_cast<size_t>(done.slot)];
    if (field.present) {
        return; // the first occurrence counts; a second is never joined to it
    }
    field = std::move(captured);
    if (done.slot == Slot::Link) {
        entry.linkBase = done.base;
    } else if (done.slot == Slot::Guid) {
        entry.guidIsPermaLink = done.isPermaLink;
    }
}

} // namespace tramlo::parsing
