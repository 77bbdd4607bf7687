#include "Downloader.h"

#include "sync/FeedAddress.h"
#include "sync/HTTPText.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <algorithm>

namespace tramlo::sync {

namespace {

const QByteArray userAgent = QByteArrayLiteral("Tramlo Feed/" TRAMLO_VERSION);
const char* const cancelGroupProperty = "tramloCancelGroup";

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

enum class Abort {
    Silence,
    Deadline,
    TooSlow,
    TooLarge,
    Malformed,
    Cancelled,
};

// What has arrived, at most `room` bytes. QIODevice::read(n) sizes its buffer to n before it
// reads: asked for the cap (32 MiB), every piece of every answer, a 304 too, cost a mapping of
// that size and its release.
QByteArray readAvailable(QNetworkReply& reply, qint64 room)
{
    const qint64 wanted = std::min(reply.bytesAvailable(), room);
    return wanted > 0 ? reply.read(wanted) : QByteArray();
}

DownloadResult failure(const QUrl& url, DownloadError error, QString text)
{
    DownloadResult result;
    result.finalURL = url;
    result.error = error;
    result.errorText = std::move(text);
    return result;
}

} // namespace

struct Downloader::Hop
{
    DownloadResult result;
    QUrl location; // set when the answer was a redirect
};

Downloader::Downloader(DownloaderOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
    , m_tlsConfiguration(QSslConfiguration::defaultConfiguration())
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // Redirects are followed here, hop by hop: we must know whether every one was permanent,
    // and refuse one that leaves the web or drops TLS. There is no HTTP cache: a feed keeps its
    // validators, and an unchanged feed needs no body at all.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Downloader::~Downloader()
{
    // Finish every download still in flight, so that the coroutines awaiting them end (with
    // Cancelled) instead of waiting for ever. They resume right here; one that asks for another
    // download gets an error at once.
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

quint64 Downloader::newCancelGroup()
{
    return ++m_lastGroup;
}

void Downloader::cancel(quint64 group)
{
    if (group == 0) {
        return;
    }
    m_cancelledGroups.insert(group);
    const auto replies = m_network->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning() && reply->property(cancelGroupProperty).toULongLong() == group) {
            reply->abort();
        }
    }
}

QCoro::Task<DownloadResult> Downloader::fetch(QUrl url)
{
    return fetch(DownloadRequest{.url = std::move(url)});
}

QCoro::Task<DownloadResult> Downloader::fetch(DownloadRequest request)
{
    QElapsedTimer started;
    started.start();
    const qint64 deadlineMs = qint64(m_options.overallDeadline.count());
    const QPointer<Downloader> self(this);
    QUrl url = request.url;
    bool allPermanent = true;
    for (int redirects = 0;; ++redirects) {
        if (!self || m_isClosing || m_cancelledGroups.contains(request.cancelGroup)) {
            co_return failure(url, DownloadError::Cancelled, tr("The download was cancelled"));
        }
        // The network manager would also read file:, data: and qrc: addresses; a feed is only
        // ever fetched from the web, whatever a page, a redirect or a stored record names.
        if (!isWebAddress(url)) {
            co_return failure(url,
                              DownloadError::Network,
                              redirects == 0 ? tr("Only http and https addresses are fetched")
                                             : tr("The server redirected to an address off the "
                                                  "web"));
        }
        Hop hop = co_await fetchOnce(url, request, deadlineMs - started.elapsed());
        if (!self) {
            co_return failure(url, DownloadError::Cancelled, tr("The download was cancelled"));
        }
        if (hop.location.isEmpty()) {
            hop.result.isPermanentMove = redirects > 0 && allPermanent;
            co_return hop.result;
        }
        if (redirects >= m_options.maxRedirects) {
            co_return failure(url, DownloadError::Network, tr("The server redirected too often"));
        }
        if (url.scheme() == QLatin1String("https") &&
            hop.location.scheme() != QLatin1String("https")) {
            co_return failure(url,
                              DownloadError::Network,
                              tr("The server redirected from HTTPS to an address without it"));
        }
        allPermanent =
            allPermanent && (hop.result.httpStatus == 301 || hop.result.httpStatus == 308);
        url = hop.location;
    }
}

QCoro::Task<Downloader::Hop>
Downloader::fetchOnce(QUrl url, const DownloadRequest& request, qint64 deadlineMs)
{
    Hop hop;
    if (deadlineMs <= 0) {
        hop.result = failure(
            url,
            DownloadError::Timeout,
            tr("The download took longer than %1").arg(durationText(m_options.overallDeadline)));
        co_return hop;
    }
    QNetworkRequest networkRequest(url);
    // A request without one asks for Qt's default, which looks up the TLS backends each time:
    // a good part of a 304's cost, for plain HTTP too.
    networkRequest.setSslConfiguration(m_tlsConfiguration);
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    if (!request.etag.isEmpty()) {
        networkRequest.setRawHeader("If-None-Match", request.etag.toLatin1());
    }
    if (!request.lastModified.isEmpty()) {
        networkRequest.setRawHeader("If-Modified-Since", request.lastModified.toLatin1());
    }
    if (request.isAnonymous) {
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                    QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                    QNetworkRequest::Manual);
    }

    const QPointer<QNetworkReply> reply = m_network->get(networkRequest);
    reply->setProperty(cancelGroupProperty, request.cancelGroup);
    // Qt reads from the socket only while its buffer has room: with a bound here an endless
    // body costs this buffer plus what we keep, never more.
    reply->setReadBufferSize(m_options.readBufferBytes);
    const qint64 maxBytes =
        request.maxBodyBytes > 0 ? request.maxBodyBytes : m_options.maxBodyBytes;
    QByteArray body;
    std::optional<Abort> abortReason;
    bool sawCertificateError = false;
    QString certificateError;
    qint64 bytesAtWindowStart = 0;
    qint64 bytesReceived = 0;

    auto stop = [&](Abort why) {
        if (!abortReason) {
            abortReason = why;
            body.clear();
            reply->abort();
        }
    };

    // A download that stays silent for the whole timeout fails; any sign of life restarts it.
    // Signs of life only note the time; the timer, when it fires, waits on for what is left.
    // (Restarting a timer on every piece of a body costs more than the piece.)
    QTimer silence;
    QElapsedTimer sinceSignOfLife;
    sinceSignOfLife.start();
    const qint64 silenceMs = qint64(m_options.silenceTimeout.count());
    silence.setSingleShot(true);
    connect(&silence, &QTimer::timeout, reply, [&] {
        const qint64 quiet = sinceSignOfLife.elapsed();
        if (quiet >= silenceMs) {
            stop(Abort::Silence);
        } else {
            silence.start(std::chrono::milliseconds(silenceMs - quiet));
        }
    });
    // ... but a trickle cannot keep it open: an overall deadline, and a floor on the rate.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(std::chrono::milliseconds(deadlineMs));
    connect(&deadline, &QTimer::timeout, reply, [&] { stop(Abort::Deadline); });
    QTimer rate;
    rate.setInterval(m_options.rateWindow);
    connect(&rate, &QTimer::timeout, reply, [&] {
        const qint64 windowBytes = bytesReceived - bytesAtWindowStart;
        bytesAtWindowStart = bytesReceived;
        const qint64 floor = m_options.minimumBytesPerSecond * m_options.rateWindow.count() / 1000;
        // Nothing at all is the silence timeout's to report.
        if (windowBytes > 0 && windowBytes < floor) {
            stop(Abort::TooSlow);
        }
    });

    connect(reply, &QNetworkReply::sslErrors, &silence, [&](const QList<QSslError>& errors) {
        sawCertificateError = true;
        if (!errors.isEmpty()) {
            certificateError = errors.first().errorString();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, &silence, [&] {
        sinceSignOfLife.restart();
        // Qt keeps a header section it could read whole; one over its own limits it drops,
        // fields and all, and then waits for a body it cannot delimit. Every server names at
        // least its Date or the body's length, so an answer without any field is malformed.
        const auto fields = reply->rawHeaderPairs();
        qint64 headerBytes = 0;
        for (const auto& [name, value] : fields) {
            headerBytes += name.size() + value.size() + 4; // ": " and CRLF
        }
        if (fields.isEmpty() || headerBytes > m_options.maxHeaderBytes) {
            stop(Abort::Malformed);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!isRedirect(status) && length.isValid() && length.toLongLong() > maxBytes) {
            stop(Abort::TooLarge);
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, &silence, [&](qint64 received, qint64) {
        sinceSignOfLife.restart();
        bytesReceived = received;
    });
    // Read as it arrives, so the body is held once and never grows past the cap.
    connect(reply, &QNetworkReply::readyRead, &silence, [&] {
        sinceSignOfLife.restart();
        if (abortReason) {
            return;
        }
        body += readAvailable(*reply, maxBytes + 1 - body.size());
        if (body.size() > maxBytes) {
            stop(Abort::TooLarge);
        }
    });
    silence.start(m_options.silenceTimeout);
    deadline.start();
    rate.start();

    co_await reply.data();

    DownloadResult& result = hop.result;
    result.finalURL = url;
    if (!reply) {
        result.error = DownloadError::Cancelled;
        result.errorText = tr("The download was cancelled");
        co_return hop;
    }
    reply->deleteLater();
    silence.stop();
    deadline.stop();
    rate.stop();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.httpStatus = status;

    if (abortReason) {
        switch (*abortReason) {
        case Abort::Silence:
            result.error = DownloadError::Timeout;
            result.errorText =
                tr("No answer from the server for %1").arg(durationText(m_options.silenceTimeout));
            break;
        case Abort::Deadline:
            result.error = DownloadError::Timeout;
            result.errorText =
                tr("The download took longer than %1").arg(durationText(m_options.overallDeadline));
            break;
        case Abort::TooSlow:
            result.error = DownloadError::Timeout;
            result.errorText = tr("The server sent less than %1 for %2")
                                   .arg(rateText(m_options.minimumBytesPerSecond),
                                        durationText(m_options.rateWindow));
            break;
        case Abort::TooLarge:
            result.error = DownloadError::TooLarge;
            result.errorText = tr("The document is larger than %1 MiB")
                                   .arg(double(maxBytes) / (1024.0 * 1024.0), 0, 'g', 3);
            break;
        case Abort::Malformed:
            result.error = DownloadError::Network;
            result.errorText = tr("The server's answer was malformed");
            break;
        case Abort::Cancelled:
            result.error = DownloadError::Cancelled;
            result.errorText = tr("The download was cancelled");
            break;
        }
        co_return hop;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        result.error = DownloadError::Cancelled;
        result.errorText = tr("The download was cancelled");
        co_return hop;
    }
    if (isRedirect(status) && reply->hasRawHeader("Location")) {
        hop.location = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        co_return hop;
    }
    if (status >= 400) {
        result.error = DownloadError::HTTPStatus;
        result.errorText = statusText(
            status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        if (status == 429 || status == 503) {
            result.retryAfter = readRetryAfter(QString::fromLatin1(reply->rawHeader("Retry-After")),
                                               QDateTime::currentDateTimeUtc());
        }
        co_return hop;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = DownloadError::Network;
        result.errorText = networkErrorText(*reply, sawCertificateError, certificateError);
        co_return hop;
    }
    body += readAvailable(*reply, maxBytes + 1 - body.size());
    if (body.size() > maxBytes) {
        result.error = DownloadError::TooLarge;
        result.errorText = tr("The document is larger than %1 MiB")
                               .arg(double(maxBytes) / (1024.0 * 1024.0), 0, 'g', 3);
        co_return hop;
    }
    result.isNotModified = status == 304;
    result.etag = QString::fromLatin1(reply->rawHeader("ETag"));
    result.lastModified = QString::fromLatin1(reply->rawHeader("Last-Modified"));
    if (!result.isNotModified) {
        result.body = std::move(body);
    }
    co_return hop;
}

} // namespace tramlo::sync
