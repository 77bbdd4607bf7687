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
    if (text.isEmpty() || text.size() > maxFeedAddressLength) {
        return std::nullopt;
    }
    // A browser's subscribe link: the address inside, never the feed scheme itself.
    if (text.startsWith(u"feed:", Qt::CaseInsensitive) && !(text.size() > 5 && text[5].isDigit())) {
        text.remove(0, 5);
        if (text.startsWith(u"//")) {
            text.remove(0, 2); // feed://host/path names host/path
        } else if (!text.startsWith(u"http://", Qt::CaseInsensitive) &&
                   !text.startsWith(u"https://", Qt::CaseInsensitive)) {
            return std::nullopt;
        }
        if (text.trimmed().isEmpty() || text.startsWith(u"feed:", Qt::CaseInsensitive)) {
            return std::nullopt;
        }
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

QString feedAddressProblem(const QString& typed)
{
    if (typed.trimmed().size() > maxFeedAddressLength) {
        return QCoreApplication::translate("FeedAddress",
                                           "That address is longer than %1 KiB; no feed's is.")
            .arg(maxFeedAddressLength / 1024);
    }
    if (!readFeedAddress(typed)) {
        return QCoreApplication::translate("FeedAddress", "That doesn't look like a web address.");
    }
    return {};
}

} // namespace tramlo::sync
