#include "Downloader.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace tramlo::sync {

namespace {

const QByteArray userAgent = QByteArrayLiteral("Tramlo Feed/" TRAMLO_VERSION);

QString defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/http");
}

// When a cached copy exists, Qt answers an error status with the copy's headers (status 200) and
// only the error code tells what the server said; this gives the status back.
struct StatusLine
{
    int code = 0;
    const char* reason = "";
};

StatusLine statusOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
        return {400, "Bad Request"};
    case QNetworkReply::AuthenticationRequiredError:
        return {401, "Unauthorized"};
    case QNetworkReply::ContentAccessDenied:
        return {403, "Forbidden"};
    case QNetworkReply::ContentNotFoundError:
        return {404, "Not Found"};
    case QNetworkReply::ContentOperationNotPermittedError:
        return {405, "Method Not Allowed"};
    case QNetworkReply::ContentConflictError:
        return {409, "Conflict"};
    case QNetworkReply::ContentGoneError:
        return {410, "Gone"};
    case QNetworkReply::InternalServerError:
        return {500, "Internal Server Error"};
    case QNetworkReply::OperationNotImplementedError:
        return {501, "Not Implemented"};
    case QNetworkReply::ServiceUnavailableError:
        return {503, "Service Unavailable"};
    default:
        return {};
    }
}

bool isHTTPStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

QString seconds(std::chrono::milliseconds duration)
{
    const double value = double(duration.count()) / 1000.0;
    return QString::number(value, 'g', 3);
}

} // namespace

Downloader::Downloader(DownloaderOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    auto* cache = new QNetworkDiskCache(m_network);
    cache->setCacheDirectory(m_options.cacheDirectory.isEmpty() ? defaultCacheDirectory()
                                                                : m_options.cacheDirectory);
    m_network->setCache(cache);
}

Downloader::~Downloader()
{
    // Finish every download still in flight, so that the coroutines awaiting them end (with a
    // Network error) instead of waiting for ever. They resume right here; one that asks for
    // another download gets an error at once.
    m_isClosing = true;
    const auto replies = m_network->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

QNetworkAccessManager& Downloader::network()
{
    return *m_network;
}

QCoro::Task<DownloadResult> Downloader::fetch(QUrl url)
{
    if (m_isClosing) {
        co_return DownloadResult{.body = {},
                                 .finalURL = url,
                                 .contentType = {},
                                 .error = DownloadError::Network,
                                 .errorText = tr("The download was cancelled")};
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Revalidates a cached copy with ETag / Last-Modified; a fresh copy may come from the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::PreferNetwork);

    const QPointer<QNetworkReply> reply = m_network->get(request);
    const qint64 maxBytes = m_options.maxBodyBytes;
    QByteArray body;
    std::optional<DownloadError> abortReason;

    // A download that stays silent for the whole timeout fails; any sign of life restarts it.
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(m_options.silenceTimeout);
    connect(&silence, &QTimer::timeout, reply, [&] {
        abortReason = DownloadError::Timeout;
        reply->abort();
    });
    auto tooLarge = [&] {
        abortReason = DownloadError::TooLarge;
        body.clear();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, &silence, [&] {
        silence.start();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes && !abortReason) {
            tooLarge();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, &silence, [&] { silence.start(); });
    // Read as it arrives, so the body is held once and never grows past the cap.
    connect(reply, &QNetworkReply::readyRead, &silence, [&] {
        silence.start();
        if (abortReason) {
            return;
        }
        body += reply->readAll();
        if (body.size() > maxBytes) {
            tooLarge();
        }
    });
    silence.start();

    co_await reply.data();

    DownloadResult result;
    if (!reply) {
        result.error = DownloadError::Network;
        result.errorText = tr("The download was cancelled");
        co_return result;
    }
    reply->deleteLater();
    silence.stop();
    result.finalURL = reply->url();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (abortReason == DownloadError::Timeout) {
        result.error = DownloadError::Timeout;
        result.errorText =
            tr("No answer from the server for %1 s").arg(seconds(m_options.silenceTimeout));
    } else if (abortReason == DownloadError::TooLarge) {
        result.error = DownloadError::TooLarge;
        result.errorText =
            tr("The document is larger than %1 MiB").arg(maxBytes / (1024.0 * 1024.0), 0, 'g', 3);
    } else if (status >= 400 || isHTTPStatusError(reply->error())) {
        result.error = DownloadError::HTTPStatus;
        QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        int code = status;
        if (code < 400) {
            const StatusLine known = statusOf(reply->error());
            code = known.code;
            reason = QString::fromLatin1(known.reason);
        }
        if (code == 0) {
            result.errorText = reply->errorString();
        } else if (reason.isEmpty()) {
            result.errorText = QStringLiteral("HTTP %1").arg(code);
        } else {
            result.errorText = QStringLiteral("HTTP %1 %2").arg(QString::number(code), reason);
        }
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = DownloadError::Network;
        result.errorText = reply->errorString();
    } else {
        body += reply->readAll();
        if (body.size() > maxBytes) {
            result.error = DownloadError::TooLarge;
            result.errorText = tr("The document is larger than %1 MiB")
                                   .arg(maxBytes / (1024.0 * 1024.0), 0, 'g', 3);
        } else {
            result.body = std::move(body);
        }
    }
    co_return result;
}

} // namespace tramlo::sync
