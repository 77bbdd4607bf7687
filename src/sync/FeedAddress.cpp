#include "FeedAddress.h"

#include <QRegularExpression>

namespace tramlo::sync {

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

std::optional<FeedAddress> readFeedAddress(const QString& typed)
{
    // "name:" starts a scheme unless a digit follows the colon: "localhost:8080/feed" is a host
    // and a port, "mailto:x" and "ftp://x" are schemes.
    static const QRegularExpression schemePrefix(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)"));

    QString text = typed.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (!schemePrefix.match(text).hasMatch()) {
        text.prepend(QStringLiteral("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!isWebAddress(url)) {
        return std::nullopt;
    }
    return FeedAddress{.text = text, .url = url};
}

} // namespace tramlo::sync
