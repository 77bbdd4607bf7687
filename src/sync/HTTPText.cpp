/*
 * Builds the translated sentences shown for durations, rates, HTTP statuses and failed replies,
 * and turns a Retry-After value into an instant. Nothing is kept between calls, so each result
 * depends on the arguments and the installed translation. Text that comes from the server is
 * checked before it is quoted: statusText() keeps the server's phrase only if isPlainPhrase()
 * accepts it, else it asks standardReasonPhrase(). networkErrorText() goes from the most specific
 * evidence to the least: first Qt's message, then the error code, and last Qt's own text with
 * passwords removed.
 */
#include "HTTPText.h"

#include "TerminalText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkReply>
#include <QUrl>

namespace tramlo::sync {

namespace {

// The context string is part of the lookup key: under another one, translations filed here are no
// longer found and the source text is shown.
QString tr(const char* text)
{
    return QCoreApplication::translate("tramlo::sync::Downloader", text);
}

// The phrases of the statuses a feed server answers with, for protocols that send none.
QString standardReasonPhrase(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 408:
        return QStringLiteral("Request Timeout");
    case 410:
        return QStringLiteral("Gone");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 451:
        return QStringLiteral("Unavailable For Legal Reasons");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    // An unlisted status gives an empty phrase, and statusText() then shows the number alone: 418
    // becomes "The server answered 418".
    default:
        return {};
    }
}

// The length is measured before trimming, so surrounding spaces count towards the 60. The test
// runs per UTF-16 unit: a character stored as a surrogate pair, such as an emoji, fails it, and so
// do invisible format characters that could reorder the sentence around them.
bool isPlainPhrase(const QString& phrase)
{
    constexpr qsizetype longestPhrase = 60;
    if (phrase.trimmed().isEmpty() || phrase.size() > longestPhrase) {
        return false;
    }
    return std::all_of(phrase.begin(), phrase.end(), [](QChar c) {
        return c.isPrint() && c.category() != QChar::Other_Format;
    });
}

} // namespace

QString durationText(std::chrono::milliseconds duration)
{
    const qint64 ms = duration.count();
    // Only whole minutes from two upwards are shown as minutes: 300,000 ms gives "5 min", while
    // 90,000 ms gives "90 s" and 60,000 ms "60 s".
    if (ms >= 120'000 && ms % 60'000 == 0) {
        return tr("%1 min").arg(ms / 60'000);
    }
    return tr("%1 s").arg(QString::number(double(ms) / 1000.0, 'g', 3));
}

QString rateText(qint64 bytesPerSecond)
{
    // KiB is used only when it divides evenly, so no rate is rounded: 2048 gives "2 KiB/s", 1536
    // stays "1536 B/s".
    if (bytesPerSecond >= 1024 && bytesPerSecond % 1024 == 0) {
        return tr("%1 KiB/s").arg(bytesPerSecond / 1024);
    }
    return tr("%1 B/s").arg(bytesPerSecond);
}

QString statusText(int status, const QString& reasonPhrase)
{
    const QString phrase =
        isPlainPhrase(reasonPhrase) ? reasonPhrase.trimmed() : standardReasonPhrase(status);
    // Both values go into one arg() call, which replaces the markers in a single pass; with
    // chained calls a "%2" inside the server's phrase would be taken for a marker.
    return phrase.isEmpty() ? tr("The server answered %1").arg(status)
                            : tr("The server answered %1 %2").arg(QString::number(status), phrase);
}

std::optional<QDateTime> readRetryAfter(const QString& value, const QDateTime& now)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    // "120" means now plus two minutes. A negative number is refused here and not tried as a date;
    // digits too large for 64 bits don't count as a number and go on to the date formats, which
    // refuse them.
    if (isNumber) {
        return seconds >= 0 ? std::optional(now.addSecs(seconds)) : std::nullopt;
    }
    // An HTTP date, IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"); else whatever RFC 2822 reads.
    QDateTime date =
        QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (date.isValid()) {
        // 'GMT' is matched as literal text, so the parsed value carries local time. This relabels
        // the same clock reading as UTC; toUTC() would shift it by the local offset.
        date.setTimeSpec(Qt::UTC);
        return date;
    }
    date = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!date.isValid()) {
        return std::nullopt;
    }
    // This form carries its own offset, so it is converted: 10:00 +0200 becomes 08:00 UTC.
    return date.toUTC();
}

QString networkErrorText(const QNetworkReply& reply,
                         bool sawCertificateError,
                         const QString& certificateError)
{
    // Only the host goes into a message, so a user name or password in the address stays out of
    // it.
    const QString host = reply.url().host();
    const QString detail = reply.errorString();
    // Recognised by the wording of Qt's message, ahead of the switch, which looks at the error
    // code alone. Everything after the first colon is the cause, later colons included.
    if (detail.startsWith(QLatin1String("Decompression failed"))) {
        // Qt's text names no cause for a stream that is not what its encoding says.
        const QString why = detail.section(u':', 1).trimmed();
        return tr("Decompression failed: %1")
            .arg(why.isEmpty() ? tr("the body is not valid compressed data") : why);
    }
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("The server refused the connection");
    case QNetworkReply::HostNotFoundError:
        return tr("No server named %1 was found").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return tr("The server closed the connection before it answered");
    case QNetworkReply::TimeoutError:
        return tr("The server took too long to answer");
    case QNetworkReply::SslHandshakeFailedError:
        if (sawCertificateError) {
            return tr("The server's certificate was not accepted: %1").arg(certificateError);
        }
        // No certificate ever arrived: the port speaks plain HTTP (the usual case), or a TLS
        // version we do not share. The library's own text names record layers, not the fix.
        return tr("This server doesn't offer HTTPS; try the address with http://");
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        break;
    default:
        // Qt's text may quote the address, password and all.
        return withoutPasswords(reply.errorString());
    }
    return tr("The server's answer was malformed");
}

} // namespace tramlo::sync
