/*
 * Makes an entry's content, author and enclosures into bounded values. Content reaches its limit
 * by two ways: UTF-8 goes straight to contentFromUTF8(), while a QString goes through
 * boundedContent(), which converts it when it might be too long and then joins the first way, so
 * cutPoint() decides every content cut. An enclosure or length that can't be used gives an empty
 * optional rather than an error. The functions share no mutable state and need no order of calls.
 */
#include "EntryContent.h"

#include "DescriptionText.h"
#include "FeedVocabulary.h"

#include <algorithm>
#include <array>

namespace tramlo::parsing {

void appendEscapedHTML(std::string& out, QByteArrayView utf8, bool inAttribute)
{
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p != end) {
        const char* run = p;
        // Bytes that need no escape are appended as one run. Looking at single bytes is enough in
        // UTF-8: those of a multi-byte character are all 0x80 or above and can't equal one of
        // these signs.
        while (p != end && *p != '&' && *p != '<' && *p != '>' && !(inAttribute && *p == '"')) {
            ++p;
        }
        out.append(run, std::size_t(p - run));
        if (p == end) {
            break;
        }
        switch (*p++) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // The scan stops at a quote just when inAttribute is set, so what lands here is that
        // quote.
        default:
            out += "&quot;";
        }
    }
}

QString escapedHTML(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        // A quote passes unchanged: the result fits between tags, not inside an attribute value.
        default:
            out += c;
        }
    }
    return out;
}

bool isVoidElement(QByteArrayView localName)
{
    static constexpr std::array<std::string_view, 13> voids = {"area",
                                                               "base",
                                                               "br",
                                                               "col",
                                                               "embed",
                                                               "hr",
                                                               "img",
                                                               "input",
                                                               "link",
                                                               "meta",
                                                               "source",
                                                               "track",
                                                               "wbr"};
    // The match is exact, case included: "br" is found, "BR" is not.
    const std::string_view name(localName.data(), std::size_t(localName.size()));
    return std::find(voids.begin(), voids.end(), name) != voids.end();
}

namespace {

// Where HTML of `size` bytes may be cut to fit `limit`: not inside a character, and before a tag
// that would be left open.
std::size_t cutPoint(std::string_view html, std::size_t limit)
{
    if (html.size() <= limit) {
        return html.size();
    }
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80) {
        --cut; // html[cut] is a continuation byte: the character starts before it
    }
    // Looks for the last '<' in the kept part. With "abcd<br>ef" and a limit of 6, it stands at 4
    // and its '>' at 7, past the cut, so the cut moves back to 4. A missing '>' gives npos, which
    // also compares as past the cut.
    const std::size_t open = html.rfind('<', cut == 0 ? 0 : cut - 1);
    if (open != std::string_view::npos && html.find('>', open) >= cut) {
        cut = open;
    }
    return cut;
}

} // namespace

QString contentFromUTF8(std::string_view html)
{
    const std::size_t size = cutPoint(html, std::size_t(maxContentBytes));
    return QString::fromUtf8(html.data(), qsizetype(size));
}

QString boundedContent(QString html)
{
    // UTF-16 holds at most three UTF-8 bytes per unit: a shorter text cannot be over the limit.
    if (html.size() * 3 <= maxContentBytes) {
        return html;
    }
    // Reached from 1398102 units on. ASCII of that length still fits and comes back whole after
    // the round trip.
    const QByteArray utf8 = html.toUtf8();
    return contentFromUTF8(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QString authorText(const QString& written)
{
    QString author = collapseWhiteSpace(written);
    if (author.size() > maxAuthorLength) {
        qsizetype cut = maxAuthorLength;
        // The limit counts UTF-16 units: a high surrogate kept last would lose its other half, so
        // it goes too.
        if (author[cut - 1].isHighSurrogate()) {
            --cut;
        }
        author.truncate(cut);
    }
    return author;
}

std::optional<qint64> positiveLength(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    // Trailing words ("12 KB") or a number beyond 64 bits leave ok false, and so give no length.
    const qint64 length = text->trimmed().toLongLong(&ok);
    return ok && length > 0 ? std::optional<qint64>(length) : std::nullopt;
}

std::optional<ParsedEnclosure> enclosureOf(const QString& url,
                                           const std::optional<QString>& type,
                                           std::optional<qint64> length,
                                           const QUrl& base)
{
    const QString written = url.trimmed();
    if (written.isEmpty() || written.size() > maxEnclosureURLLength) {
        return std::nullopt;
    }
    QString resolved = resolvedLink(written, base);
    // The size is checked again because resolving a relative address against the base can make it
    // longer.
    if (!isWebAddress(resolved) || resolved.size() > maxEnclosureURLLength) {
        return std::nullopt;
    }
    return ParsedEnclosure{
        .url = std::move(resolved), .type = type ? type->trimmed() : QString(), .length = length};
}

} // namespace tramlo::parsing
