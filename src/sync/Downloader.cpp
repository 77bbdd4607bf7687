#include "Downloader.h"

#include "sync/FeedAddress.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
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

QString seconds(std::chrono::milliseconds duration)
{
    const double value = double(duration.count()) / 1000.0;
    return QString::number(value, 'g', 3);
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
    default:
        return {};
    }
}

} // namespace

Downloader::Downloader(DownloaderOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // The cache is ours, not the network manager's: with a cache attached, Qt now and then hands
    // back the cached copy, as a success, in place of an error status (a 503 would pass for a
    // fresh document). We keep each document that has validators and revalidate it ourselves.
    m_cache = new QNetworkDiskCache(this);
    m_cache->setCacheDirectory(m_options.cacheDirectory.isEmpty() ? defaultCacheDirectory()
                                                                  : m_options.cacheDirectory);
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

void Downloader::keepCopy(const QUrl& url, const QNetworkReply& reply, const QByteArray& body)
{
    QNetworkCacheMetaData::RawHeaderList validators;
    for (const char* name : {"ETag", "Last-Modified"}) {
        if (reply.hasRawHeader(name)) {
            validators.append({name, reply.rawHeader(name)});
        }
    }
    if (validators.isEmpty()) {
        m_cache->remove(url); // nothing to revalidate with: an older copy is of no use
        return;
    }
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setRawHeaders(validators);
    metaData.setSaveToDisk(true);
    if (QIODevice* device = m_cache->prepare(metaData)) {
        device->write(body);
        m_cache->insert(device);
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
    // The network manager would also read file:, data: and qrc: addresses; a feed is only ever
    // fetched from the web, whatever a page or a stored record names.
    if (!isWebAddress(url)) {
        co_return DownloadResult{.body = {},
                                 .finalURL = url,
                                 .contentType = {},
                                 .error = DownloadError::Network,
                                 .errorText = tr("Only http and https addresses are fetched")};
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Every download asks the server, revalidating our copy with its ETag / Last-Modified.
    const QNetworkCacheMetaData cached = m_cache->metaData(url);
    for (const auto& [name, value] : cached.rawHeaders()) {
        if (name == "ETag") {
            request.setRawHeader("If-None-Match", value);
        } else if (name == "Last-Modified") {
            request.setRawHeader("If-Modified-Since", value);
        }
    }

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
    } else if (status >= 400) {
        result.error = DownloadError::HTTPStatus;
        const QString reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // HTTP/2 carries no reason phrase; the standard one reads the same to the user.
        const QString phrase = reason.isEmpty() ? standardReasonPhrase(status) : reason;
        result.errorText = phrase.isEmpty()
                               ? QStringLiteral("HTTP %1").arg(status)
                               : QStringLiteral("HTTP %1 %2").arg(QString::number(status), phrase);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = DownloadError::Network;
        result.errorText = reply->errorString();
    } else {
        body += reply->readAll();
        if (status == 304) {
            // Not modified: the document is our copy.
            const std::unique_ptr<QIODevice> copy(m_cache->data(url));
            body = copy ? copy->read(maxBytes + 1) : QByteArray();
        } else {
            keepCopy(url, *reply, body);
        }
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
