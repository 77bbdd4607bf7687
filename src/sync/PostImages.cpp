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

#include <algorithm>

namespace tramlo::sync {

PostImages::PostImages(Fetch fetch, QString folder, qint64 cacheBytes, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                      QStringLiteral("/images")
                                : std::move(folder))
    , m_cacheBytes(cacheBytes)
{}

PostImages::~PostImages() = default;

QString PostImages::pathOf(const QUrl& url) const
{
    const QByteArray name =
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return m_folder + u'/' + QString::fromLatin1(name);
}

QCoro::Task<QImage> PostImages::load(QUrl url, int maxWidth)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        co_return QImage();
    }
    const QString path = pathOf(url);
    if (QFileInfo::exists(path)) {
        // Read on the worker too: fifty cached pictures would otherwise be read by the GUI.
        auto promise = std::make_shared<QPromise<QImage>>();
        QFuture<QImage> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, path, maxWidth] {
            QFile cached(path);
            promise->addResult(cached.open(QIODevice::ReadOnly)
                                   ? decodeNow(cached.read(maxImageBytes + 1), maxWidth)
                                   : QImage());
            promise->finish();
        });
        co_return co_await future;
    }
    DownloadRequest request{.url = url, .maxBodyBytes = maxImageBytes, .isAnonymous = true};
    const DownloadResult download = co_await m_fetch(std::move(request));
    if (download.error || download.body.isEmpty()) {
        co_return QImage();
    }
    QImage image = co_await decode(download.body, maxWidth);
    if (!image.isNull()) {
        keep(url, download.body); // only what decoded: a page of junk is not kept
    }
    co_return image;
}

void PostImages::keep(const QUrl& url, const QByteArray& bytes)
{
    if (!QDir().mkpath(m_folder)) {
        return;
    }
    QSaveFile file(pathOf(url));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.commit();
    }
    trimCache();
}

qint64 PostImages::cacheSize() const
{
    qint64 total = 0;
    for (const QFileInfo& info : QDir(m_folder).entryInfoList(QDir::Files)) {
        total += info.size();
    }
    return total;
}

void PostImages::trimCache()
{
    // The oldest go first, until the folder is within its cap.
    QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& info : files) {
        total += info.size();
    }
    for (const QFileInfo& info : files) {
        if (total <= m_cacheBytes) {
            break;
        }
        if (QFile::remove(info.filePath())) {
            total -= info.size();
        }
    }
}

QImage PostImages::decodeNow(const QByteArray& bytes, int maxWidth)
{
    maxWidth = std::clamp(maxWidth, 1, maxDecodedWidth);
    BitmapReader bitmap(bytes, maxImageBytes);
    if (!bitmap.isBitmap()) {
        return {};
    }
    QImageReader& reader = bitmap.reader();
    reader.setAutoTransform(true);
    // The size the header states decides before a pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSourceEdge || size.height() > maxSourceEdge ||
        qint64(size.width()) * size.height() > maxSourcePixels) {
        return {};
    }
    if (size.width() > maxWidth) {
        reader.setScaledSize(
            QSize(maxWidth, std::max(1, int(qint64(size.height()) * maxWidth / size.width()))));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > maxSourceEdge ||
        image.height() > maxSourceEdge) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<QImage> PostImages::decode(QByteArray bytes, int maxWidth)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, data = std::move(bytes), maxWidth] {
        promise->addResult(decodeNow(data, maxWidth));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace tramlo::sync
