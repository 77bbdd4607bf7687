#include "TerminalText.h"

#include <QRegularExpression>

namespace tramlo::sync {

namespace {

constexpr char16_t replacement = u'\uFFFD';

bool actsOnTerminal(char16_t c)
{
    if (c == u'\t') {
        return false;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true; // C0, DEL, C1 (ESC, CSI, OSC, BEL, CR ...)
    }
    // LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI: they reorder what follows them.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// scheme "://" user ":" password "@": the password runs from the authority's first colon to its
// last "@" (a raw "@" inside a password must not leave its tail visible).
const QRegularExpression& addressWithPassword()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s/?#@:]*):[^\s/?#]*@)"));
    return pattern;
}

} // namespace

QString terminalSafe(QString text)
{
    for (QChar& c : text) {
        if (actsOnTerminal(c.unicode())) {
            c = QChar(replacement);
        }
    }
    return withoutPasswords(std::move(text));
}

QString withoutPasswords(QString text)
{
    if (text.contains(u'@')) {
        text.replace(addressWithPassword(), QStringLiteral("\\1@"));
    }
    return text;
}

QString addressForDisplay(const QUrl& url)
{
    // With no user name left, the "@" of an empty user info would only puzzle the reader.
    const auto without = url.userName().isEmpty() ? QUrl::RemoveUserInfo : QUrl::RemovePassword;
    return terminalSafe(url.toString(without));
}

} // namespace tramlo::sync
