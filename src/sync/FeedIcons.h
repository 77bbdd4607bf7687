#pragma once

// Each feed's site icon: found, downloaded, decoded off the GUI thread, scaled and kept in the
// cache folder. The document's own icon comes first (its address as the feed's last reading
// stored it), then the home page's <link rel="icon">, then /favicon.ico of the home page's host.
// Looked for at most once a week per feed; a feed without one (or with a broken one) simply has
// none, and the views draw their generic symbol.

#include "Downloader.h"

#include "model/Feed.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>

namespace tramlo::sync {

class FeedIcons : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedIcons)

public:
    // Downloads one web address with a cap on its body (the engine's queue in the app).
    using Fetch = std::function<QCoro::Task<DownloadResult>(QUrl url, qint64 maxBodyBytes)>;

    static constexpr qint64 maxIconBytes = 1024 * 1024;
    static constexpr qint64 maxPageBytes = 2 * 1024 * 1024; // a home page read for its links
    static constexpr int iconPixels = 32;                   // a 16-point row at twice the density
    static constexpr std::chrono::hours lookAgainAfter{24 * 7};

    // `folder` empty: QStandardPaths::CacheLocation + "/icons".
    explicit FeedIcons(Fetch fetch, QString folder = {}, QObject* parent = nullptr);
    ~FeedIcons() override;

    // The feed's icon, at most iconPixels square; null while there is none. Read from the cache
    // folder on first ask.
    QImage icon(const QUuid& feedID) const;

    // Looks for the feed's icon unless it was looked for within the last week (or is being
    // looked for now). Starts from the icon and home page the record holds; never downloads the
    // feed's document.
    QCoro::Task<> update(model::FeedPtr feed);
    // The same for several feeds, one after the other.
    QCoro::Task<> updateAll(std::vector<model::FeedPtr> feeds);

    // Bytes as an icon: decoded by Qt's image readers on a worker thread, scaled to iconPixels
    // (the largest image of an .ico first); null for anything no reader takes, for scalable
    // formats, for more than maxIconBytes, and for images whose headers state no size or one
    // past 1024 pixels.
    static QCoro::Task<QImage> decode(QByteArray bytes);
    static QImage decodeNow(const QByteArray& bytes); // the same, on the calling thread

    QString folder() const { return m_folder; }

Q_SIGNALS:
    void iconChanged(const QUuid& feedID);

private:
    QCoro::Task<QImage> fetchIcon(QUrl url);
    bool isFresh(const QUuid& feedID) const;
    void keep(const QUuid& feedID, const QImage& image);
    QString pathOf(const QUuid& feedID, const char* suffix) const;

    Fetch m_fetch;
    QString m_folder;
    mutable QHash<QUuid, QImage> m_icons; // read from the folder, or found in this run
    mutable QSet<QUuid> m_read;           // asked of the folder already
    QSet<QUuid> m_running;
};

} // namespace tramlo::sync
