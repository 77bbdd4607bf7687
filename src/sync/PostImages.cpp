/*
 * Delivers pictures by address, from a folder of earlier downloads or through the fetch function
 * given at construction. load() checks the address and the folder on the calling thread, then
 * hands reading, decoding and writing to m_workers; those jobs carry copies of what they need and
 * never touch the object. The folder holds the bytes as downloaded, not the scaled picture, so one
 * file serves every requested width. load() and decode() both end in decodeNow(), which applies
 * the size limits.
 */
#include "PostImages.h"

#include "BitmapReader.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>

namespace tramlo::sync {

namespace {

// The oldest go first, until the folder is within its cap.
void trimCache(const QString& folder, qint64 cap)
{
    // QDir::Time puts the newest first and Reversed turns that round. The time is that of the last
    // write, and reading a cached picture doesn't renew it, so files leave in the order they were
    // stored.
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& info : files) {
        total += info.size();
    }
    for (const QFileInfo& info : files) {
        if (total <= cap) {
            break;
        }
        // A file that can't be removed still counts, and the loop goes on to the next one. With a
        // cap of 200 MB and 230 MB held, removing files of 20 and 15 MB leaves 195 MB and ends the
        // loop.
        if (QFile::remove(info.filePath())) {
            total -= info.size();
        }
    }
}

void keep(const QString& folder, const QString& path, qint64 cap, const QByteArray& bytes)
{
    if (!QDir().mkpath(folder)) {
        return;
    }
    // QSaveFile writes to a temporary file and renames it on commit(), so a reader never meets a
    // half-written picture under the final name; without the commit the data is discarded.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.commit();
    }
    // Trimming comes after the write so that the new file counts towards the cap.
    trimCache(folder, cap);
}

// Plain functions, not coroutines, start the workers: g++ 12 lets a lambda inside a coroutine
// capture the caller's argument instead of the coroutine's own copy.
QFuture<QImage> readCached(QThreadPool& workers, QString path, int maxWidth)
{
    return QtConcurrent::run(&workers, [path = std::move(path), maxWidth] {
        QFile cached(path);
        // One byte more than the limit is read so that an oversized file is refused by
        // decodeNow(); reading exactly the limit would pass off its beginning as a whole file.
        return cached.open(QIODevice::ReadOnly)
                   ? PostImages::decodeNow(cached.read(PostImages::maxImageBytes + 1), maxWidth)
                   : QImage();
    });
}

// Decoded, and kept in the cache folder only when it decodes: a page of junk is not kept.
QFuture<QImage> decodeAndKeep(
    QThreadPool& workers, QByteArray bytes, QString path, QString folder, qint64 cap, int maxWidth)
{
    return QtConcurrent::run(&workers,
                             [bytes = std::move(bytes),
                              path = std::move(path),
                              folder = std::move(folder),
                              cap,
                              maxWidth] {
                                 QImage image = PostImages::decodeNow(bytes, maxWidth);
                                 if (!image.isNull()) {
                                     keep(folder, path, cap, bytes);
                                 }
                                 return image;
                             });
}

} // namespace

PostImages::PostImages(Fetch fetch, QString folder, qint64 cacheBytes, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                      QStringLiteral("/images")
                                : std::move(folder))
    , m_cacheBytes(cacheBytes)
{
    m_workers.setMaxThreadCount(maxWorkers);
}

PostImages::~PostImages() = default;

QString PostImages::pathOf(const QUrl& url) const
{
    // The hash gives a name of 64 hex digits for an address of any length, and no character of the
    // address reaches the file system. Addresses that differ in any part, even the fragment, get
    // separate files.
    const QByteArray name =
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return m_folder + u'/' + QString::fromLatin1(name);
}

QCoro::Task<QImage> PostImages::load(QUrl url, int maxWidth)
{
    const QString scheme = url.scheme().toLower();
    // Comes before the cache and the fetch, so a file: or data: address yields a null image
    // without touching either.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        co_return QImage();
    }
    const QString path = pathOf(url);
    // Read, decoded and written by the workers: the GUI thread only hands them over.
    if (QFileInfo::exists(path)) {
        co_return co_await readCached(m_workers, path, maxWidth);
    }
    DownloadRequest request{.url = url, .maxBodyBytes = maxImageBytes, .isAnonymous = true};
    const DownloadResult download = co_await m_fetch(std::move(request));
    if (download.error || download.body.isEmpty()) {
        co_return QImage();
    }
    co_return co_await decodeAndKeep(
        m_workers, download.body, path, m_folder, m_cacheBytes, maxWidth);
}

qint64 PostImages::cacheSize() const
{
    // Counted from the directory on each call, on the calling thread; a folder that doesn't exist
    // yet gives 0.
    qint64 total = 0;
    for (const QFileInfo& info : QDir(m_folder).entryInfoList(QDir::Files)) {
        total += info.size();
    }
    return total;
}

QImage PostImages::decodeNow(const QByteArray& bytes, int maxWidth)
{
    // Zero and negative widths become 1, so the scaled size below is never empty.
    maxWidth = std::clamp(maxWidth, 1, maxDecodedWidth);
    BitmapReader bitmap(bytes, maxImageBytes);
    if (!bitmap.isBitmap()) {
        return {};
    }
    QImageReader& reader = bitmap.reader();
    reader.setAutoTransform(true);
    // The size the header states decides before a pixel is decoded.
    const QSize size = reader.size();
    // The pixel limit works beside the edge limit: 10,000 × 6,000 has acceptable edges but is
    // refused at 60 million pixels, while 8,000 × 6,000 passes with 48 million. A header that
    // states no size is refused too.
    if (!size.isValid() || size.width() > maxSourceEdge || size.height() > maxSourceEdge ||
        qint64(size.width()) * size.height() > maxSourcePixels) {
        return {};
    }
    // Pictures are only ever made smaller: 4000 × 3000 at width 1000 becomes 1000 × 750. For a
    // very flat one, such as 5000 × 2, the division gives 0, and the height is raised to 1.
    if (size.width() > maxWidth) {
        reader.setScaledSize(
            QSize(maxWidth, std::max(1, int(qint64(size.height()) * maxWidth / size.width()))));
    }
    QImage image;
    // The edges are checked again because the header's size is only a claim about what the decoder
    // will produce.
    if (!reader.read(&image) || image.isNull() || image.width() > maxSourceEdge ||
        image.height() > maxSourceEdge) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<QImage> PostImages::decode(QByteArray bytes, int maxWidth)
{
    // Shared because QPromise can't be copied, while the pool takes a copyable function; the
    // worker's reference also keeps it alive until finish().
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    // Being static, this has no access to m_workers and uses the global pool, so maxWorkers
    // doesn't limit it.
    QThreadPool::globalInstance()->start([promise, data = std::move(bytes), maxWidth] {
        promise->addResult(decodeNow(data, maxWidth));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace tramlo::sync
