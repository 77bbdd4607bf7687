/*
 * Finds a small image for a feed and caches it on disk. update() tries three places in turn until
 * one yields an image, then hands the result, null included, to keep(), which writes either a .png
 * or an empty .none file. isFresh() reads the age of those two files, so a fruitless search also
 * holds off the next one. icon() answers from memory, filled from the folder on first ask. The
 * object may be destroyed while a search is suspended, so update() and updateAll() test a QPointer
 * after every co_await before touching members.
 */
#include "FeedIcons.h"

#include "FeedAddress.h"
#include "IconImage.h"

#include "parsing/IconLinks.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <memory>

namespace tramlo::sync {

namespace {

// Turns everything but a web address with a host into an invalid QUrl, the empty text included, so
// callers need only isValid() to skip a step.
QUrl webAddress(const QString& text)
{
    const QUrl url(text);
    return isWebAddress(url) ? url : QUrl();
}

} // namespace

// Only the path is settled here; the folder itself is made by keep() on the first write.
FeedIcons::FeedIcons(Fetch fetch, QString folder, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                      QStringLiteral("/icons")
                                : std::move(folder))
{}

FeedIcons::~FeedIcons() = default;

QString FeedIcons::pathOf(const QUuid& feedID, const char* suffix) const
{
    return QDir(m_folder).filePath(feedID.toString(QUuid::WithoutBraces) + QLatin1String(suffix));
}

QImage FeedIcons::icon(const QUuid& feedID) const
{
    if (!m_read.contains(feedID)) {
        // Marked before the file is looked at, so a missing or refused file is tried once and then
        // answered with the null image.
        m_read.insert(feedID);
        const QString path = pathOf(feedID, ".png");
        if (QFileInfo::exists(path)) {
            QImage image;
            // Written by keep(): a PNG of our own; still bounded like any other.
            if (image.load(path, "PNG") && image.width() <= iconPixels &&
                image.height() <= iconPixels) {
                m_icons.insert(feedID, image);
            }
        }
    }
    return m_icons.value(feedID);
}

// Looked for within the week: the icon file, or the marker of a search that found none.
bool FeedIcons::isFresh(const QUuid& feedID) const
{
    // 168 hours become 604800 seconds; a file exactly that old no longer counts as fresh.
    const QDateTime weekAgo = QDateTime::currentDateTimeUtc().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(lookAgainAfter).count());
    for (const char* suffix : {".png", ".none"}) {
        const QFileInfo file(pathOf(feedID, suffix));
        if (file.exists() && file.lastModified().toUTC() > weekAgo) {
            return true;
        }
    }
    return false;
}

void FeedIcons::keep(const QUuid& feedID, const QImage& image)
{
    QDir().mkpath(m_folder);
    QFile::remove(pathOf(feedID, image.isNull() ? ".png" : ".none"));
    // The data goes to a temporary file that takes the target's place at commit(), so a write that
    // breaks off leaves no partial icon. For a null image nothing is written: the .none file
    // matters only by its existence and time stamp.
    QSaveFile file(pathOf(feedID, image.isNull() ? ".none" : ".png"));
    if (file.open(QIODevice::WriteOnly)) {
        if (!image.isNull()) {
            image.save(&file, "PNG");
        }
        file.commit();
    }
    m_read.insert(feedID);
    if (image.isNull()) {
        return; // an icon found before stays until a search finds another
    }
    m_icons.insert(feedID, image);
    // Emitted after the insert, so a slot that calls icon() gets the new image.
    Q_EMIT iconChanged(feedID);
}

QCoro::Task<> FeedIcons::update(model::FeedPtr feed)
{
    if (!feed || m_running.contains(feed->id) || isFresh(feed->id)) {
        co_return;
    }
    const QPointer<FeedIcons> self(this);
    const QUuid feedID = feed->id;
    const QUrl feedURL = webAddress(feed->url);
    // Entered before the first co_await, so a second update() for this feed returns at once while
    // this one is suspended. The early returns below need not remove it: they happen only when the
    // object, and the set with it, is gone.
    m_running.insert(feedID);

    // 1. The document's own icon, as its last reading stored it: the document is never
    // downloaded again for it.
    QImage image;
    if (const QUrl iconURL = webAddress(feed->iconURL); iconURL.isValid()) {
        image = co_await fetchIcon(iconURL);
        if (!self) {
            co_return;
        }
    }
    // 2. The home page's own links, the best fitting first.
    const QUrl page = webAddress(feed->homePage);
    if (image.isNull() && page.isValid()) {
        const DownloadResult html = co_await self->m_fetch(page, maxPageBytes);
        if (!self) {
            co_return;
        }
        // A page that could not be downloaded is no end to the search; it goes on to step 3.
        if (!html.error) {
            const std::vector<parsing::IconLink> links =
                parsing::findIconLinks(html.body, html.finalURL);
            // One link at most is tried. When it gives no image, the other links are passed over
            // and step 3 follows.
            if (const parsing::IconLink* best = parsing::bestIconLink(links, iconPixels);
                best && isWebAddress(best->url)) {
                image = co_await self->fetchIcon(best->url);
                if (!self) {
                    co_return;
                }
            }
        }
    }
    // 3. The site's /favicon.ico: of the home page's host, else of the feed's.
    const QUrl site = page.isValid() ? page : feedURL;
    if (image.isNull() && site.isValid()) {
        QUrl favicon = site.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                     QUrl::RemoveUserInfo);
        favicon.setPath(QStringLiteral("/favicon.ico"));
        image = co_await self->fetchIcon(favicon);
        if (!self) {
            co_return;
        }
    }
    // Cleared before keep(), whose signal may run slots that ask for this feed again.
    self->m_running.remove(feedID);
    self->keep(feedID, image);
}

// The vector is taken by value, so it lives in the coroutine and the loop's references stay valid
// across each suspension.
QCoro::Task<> FeedIcons::updateAll(std::vector<model::FeedPtr> feeds)
{
    const QPointer<FeedIcons> self(this);
    for (const model::FeedPtr& feed : feeds) {
        co_await update(feed);
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<QImage> FeedIcons::fetchIcon(QUrl url)
{
    // Nothing after this co_await uses a member, decode() being static, so the check for a
    // destroyed object can be left to update().
    const DownloadResult download = co_await m_fetch(url, maxIconBytes);
    // Failed, empty and oversized downloads all give null, as undecodable bytes do; update() then
    // tries its next place.
    if (download.error || download.body.isEmpty() || download.body.size() > maxIconBytes) {
        co_return QImage();
    }
    co_return co_await decode(download.body);
}

QImage FeedIcons::decodeNow(const QByteArray& bytes)
{
    return decodeIconImage(bytes, iconPixels, maxIconBytes);
}

QCoro::Task<QImage> FeedIcons::decode(QByteArray bytes)
{
    // Shared because the thread pool takes a copyable function, while a QPromise can only be
    // moved.
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, data = std::move(bytes)] {
        promise->addResult(decodeNow(data));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace tramlo::sync
