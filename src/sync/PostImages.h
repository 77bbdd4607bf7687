#pragma once

// The images of posts: fetched by the app itself (never by the pane's engine), with no cookie
// and no Referer, through the engine's queue and its per-server bounds; kept in the cache folder
// under a size cap; decoded off the GUI thread with the checks feed icons get.

#include "Downloader.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <optional>

namespace tramlo::sync {

class PostImages : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostImages)

public:
    // Downloads one request (the engine's queue in the app).
    using Fetch = std::function<QCoro::Task<DownloadResult>(DownloadRequest request)>;

    static constexpr qint64 maxImageBytes = 5 * 1024 * 1024;
    // Larger pictures are decoded at this width at most: no pane is wider, even at twice the
    // density.
    static constexpr int maxDecodedWidth = 4096;
    // A picture claiming more pixels is a decompression bomb, whatever its file size.
    static constexpr qint64 maxSourcePixels = 50'000'000;
    static constexpr int maxSourceEdge = 32'768;
    static constexpr qint64 defaultCacheBytes = 200 * 1024 * 1024;

    // `folder` empty: QStandardPaths::CacheLocation + "/images".
    explicit PostImages(Fetch fetch,
                        QString folder = {},
                        qint64 cacheBytes = defaultCacheBytes,
                        QObject* parent = nullptr);
    ~PostImages() override;

    // The image at `url` (http or https): from the cache folder, else downloaded and kept there.
    // Null when it cannot be had or is no acceptable bitmap.
    // Decoded at most `maxWidth` pixels wide (the pane's width at the screen's density).
    QCoro::Task<QImage> load(QUrl url, int maxWidth = maxDecodedWidth);

    // Bytes as a picture, on a worker thread: null for anything no reader takes, for scalable
    // formats, for more than maxImageBytes and for a stated or decoded size past the bounds.
    static QCoro::Task<QImage> decode(QByteArray bytes, int maxWidth = maxDecodedWidth);
    // The same, on the calling thread.
    static QImage decodeNow(const QByteArray& bytes, int maxWidth = maxDecodedWidth);

    QString folder() const { return m_folder; }

    // Bytes the cache folder holds now.
    qint64 cacheSize() const;

    // Pictures decoded, read from or written to the cache folder at once: fifty pictures of a
    // post never take every core from the GUI thread.
    static constexpr int maxWorkers = 2;

private:
    QString pathOf(const QUrl& url) const;

    Fetch m_fetch;
    QString m_folder;
    qint64 m_cacheBytes;
    QThreadPool m_workers; // last: destroyed first, waiting for its jobs
};

} // namespace tramlo::sync
