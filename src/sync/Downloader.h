#pragma once

// Downloads one URL over the app's one QNetworkAccessManager; never parses.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace tramlo::sync {

enum class DownloadError {
    Network,    // connection refused, host not found, TLS, ...
    HTTPStatus, // 4xx / 5xx
    Timeout,    // silent for longer than the timeout
    TooLarge,   // body over the size cap
};

struct DownloadResult
{
    QByteArray body;
    QUrl finalURL; // after redirects
    QString contentType;
    std::optional<DownloadError> error;
    QString errorText; // the detail RSSManager prints on its one line, e.g. "HTTP 404 Not Found"
};

struct DownloaderOptions
{
    std::chrono::milliseconds silenceTimeout = std::chrono::seconds(60);
    qint64 maxBodyBytes = 32 * 1024 * 1024;
    QString cacheDirectory{}; // empty: QStandardPaths::CacheLocation + "/http"
};

class Downloader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Downloader)

public:
    explicit Downloader(DownloaderOptions options = {}, QObject* parent = nullptr);
    ~Downloader() override;

    // GET with redirects that are never less safe, gzip and the app's User-Agent. A document
    // kept from before is revalidated with its ETag / Last-Modified; on 304 it is the body. The
    // only suspension point of its callers.
    QCoro::Task<DownloadResult> fetch(QUrl url);

    QNetworkAccessManager& network();

private:
    void keepCopy(const QUrl& url, const QNetworkReply& reply, const QByteArray& body);

    DownloaderOptions m_options;
    QNetworkAccessManager* m_network;
    QNetworkDiskCache* m_cache; // documents with validators, by the address asked for
    bool m_isClosing = false;   // set by the destructor: no new download starts
};

} // namespace tramlo::sync
