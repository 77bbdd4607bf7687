#pragma once

// Downloads one URL over the app's one QNetworkAccessManager; never parses and never queues (the
// refresh queue decides when a download may start).

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tramlo::sync {

enum class DownloadError {
    Network,    // connection refused, host not found, TLS, a malformed answer, ...
    HTTPStatus, // 4xx / 5xx
    Timeout,    // silent too long, too slow, or over the overall deadline
    TooLarge,   // body over the size cap
    Cancelled,  // cancel() or the downloader closing
};

// One GET. The validators are sent back exactly as the server gave them. Inside a coroutine, name
// a request before passing it (`DownloadRequest r{...}; co_await fetch(std::move(r));`): g++ 12
// destroys a braced temporary handed to a coroutine within a co_await expression twice.
struct DownloadRequest
{
    QUrl url{};
    QString etag{};           // sent as If-None-Match; empty: not sent
    QString lastModified{};   // sent as If-Modified-Since; empty: not sent
    qint64 maxBodyBytes = 0;  // 0: the downloader's cap
    quint64 cancelGroup = 0;  // cancel(group) ends it; 0: belongs to no group
    bool isAnonymous = false; // no cookie sent or kept: a post's images tell no server who reads
};

struct DownloadResult
{
    QByteArray body;
    QUrl finalURL; // after redirects
    QString contentType;
    std::optional<DownloadError> error;
    QString errorText;            // fit for a person, e.g. "The server answered 404 Not Found"
    int httpStatus = 0;           // of the last answer; 0 when none arrived
    bool isNotModified = false;   // 304: the stored document is current; body empty
    bool isPermanentMove = false; // redirected, and every redirect was 301 or 308
    QString etag;                 // validators of this answer, as received; empty when none
    QString lastModified;
    std::optional<QDateTime> retryAfter; // a 429 / 503 named when to ask again (UTC, uncapped)
};

struct DownloaderOptions
{
    std::chrono::milliseconds silenceTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds overallDeadline = std::chrono::minutes(5);
    // After each window, a body that arrived slower than minimumRate ends the download.
    std::chrono::milliseconds rateWindow = std::chrono::seconds(30);
    qint64 minimumBytesPerSecond = 1024;
    qint64 maxBodyBytes = 32 * 1024 * 1024;
    qint64 readBufferBytes = 256 * 1024; // what Qt may hold unread per download
    qint64 maxHeaderBytes = 64 * 1024;   // a larger header section is a malformed answer
    int maxRedirects = 10;
};

class Downloader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Downloader)

public:
    explicit Downloader(DownloaderOptions options = {}, QObject* parent = nullptr);
    ~Downloader() override;

    // GET, following redirects that are never less safe (each hop checked here), gzip, the
    // app's User-Agent. A 304 answer is a success with isNotModified. The only suspension point
    // of its callers.
    QCoro::Task<DownloadResult> fetch(DownloadRequest request);
    QCoro::Task<DownloadResult> fetch(QUrl url);

    // A fresh group for cancel(); groups are never reused.
    quint64 newCancelGroup();
    // Ends the group's downloads now (they finish with Cancelled) and any it starts later.
    void cancel(quint64 group);

    const DownloaderOptions& options() const { return m_options; }

    QNetworkAccessManager& network();

private:
    struct Hop;
    QCoro::Task<Hop> fetchOnce(QUrl url, const DownloadRequest& request, qint64 deadlineMs);

    DownloaderOptions m_options;
    QNetworkAccessManager* m_network;
    QSslConfiguration m_tlsConfiguration; // Qt's default, as it was when the downloader began
    QSet<quint64> m_cancelledGroups;
    quint64 m_lastGroup = 0;
    bool m_isClosing = false; // set by the destructor: no new download starts
};

} // namespace tramlo::sync
