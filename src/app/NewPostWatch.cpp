/*
 * Compares the store before and after a refresh to find what arrived. The first progress signal
 * records the time and the unread counts. The finish signal ends the watch once the manager runs
 * no pass any more, then the fresh posts are counted feed by feed and announced together in one
 * signal.
 */
#include "NewPostWatch.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"

#include <algorithm>

namespace tramlo::app {

namespace {

constexpr int titlesShown = 3;

} // namespace

QString NewPosts::summary() const
{
    // The two halves are translated separately because each has its own singular: three posts of
    // one feed give "3 new posts in 1 feed".
    const QString posts = postCount == 1 ? NewPostWatch::tr("1 new post")
                                         : NewPostWatch::tr("%1 new posts").arg(postCount);
    const QString feeds = feedCount == 1 ? NewPostWatch::tr("in 1 feed")
                                         : NewPostWatch::tr("in %1 feeds").arg(feedCount);
    return posts + QLatin1Char(' ') + feeds;
}

NewPostWatch::NewPostWatch(model::ModelContext& context, sync::RSSManager& manager, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_manager(manager)
{
    connect(&manager, &sync::RSSManager::refreshProgressChanged, this, [this] {
        // Later progress signals must not renew the snapshot, or posts stored since the first one
        // would count as old.
        if (!m_watching) {
            passStarted();
        }
    });
    connect(&manager, &sync::RSSManager::refreshPassFinished, this, [this] {
        // When passes overlap, the first to finish leaves the watch on, and the last one reports
        // for all.
        if (m_watching && !m_manager.isRefreshPassRunning()) {
            passFinished();
        }
    });
}

void NewPostWatch::passStarted()
{
    m_watching = true;
    m_start = QDateTime::currentDateTimeUtc();
    const QHash<QUuid, int> unread = m_context.unreadCounts();
    m_unreadAtStart.clear();
    for (const model::FeedPtr& feed : m_context.fetchFeeds()) {
        if (feed->lastRefreshSuccess) {
            m_unreadAtStart.insert(feed->id, unread.value(feed->id));
        }
    }
}

void NewPostWatch::passFinished()
{
    m_watching = false;
    const QHash<QUuid, int> unread = m_context.unreadCounts();
    std::vector<model::PostPtr> fresh;
    NewPosts news;
    for (auto it = m_unreadAtStart.cbegin(); it != m_unreadAtStart.cend(); ++it) {
        // Only feeds whose count grew are read again: most passes bring nothing.
        if (unread.value(it.key()) <= it.value()) {
            continue;
        }
        int count = 0;
        for (const model::PostPtr& post : m_context.fetchPosts(it.key())) {
            // A count can also grow because an old post was marked unread, so each post is checked
            // against the start time as well.
            if (!post->isRead && post->firstSeen >= m_start) {
                fresh.push_back(post);
                ++count;
            }
        }
        if (count > 0) {
            news.postCount += count;
            ++news.feedCount;
            // The first feed with news leaves its id here; a second one resets it to null.
            news.onlyFeed = news.feedCount == 1 ? it.key() : QUuid();
        }
    }
    m_unreadAtStart.clear();
    if (news.postCount == 0) {
        return;
    }
    const auto newer = [](const model::PostPtr& a, const model::PostPtr& b) {
        // A post without a publication date is placed by when it was first seen. value_or()
        // returns a copy, which the const reference keeps alive.
        const QDateTime& left = a->publicationDate.value_or(a->firstSeen);
        const QDateTime& right = b->publicationDate.value_or(b->firstSeen);
        return left > right;
    };
    std::ranges::stable_sort(fresh, newer);
    for (const model::PostPtr& post : fresh) {
        if (news.titles.size() == titlesShown) {
            break;
        }
        // A post with a blank title is counted but not listed, so there may be fewer titles than
        // posts even below the limit.
        if (!post->title.trimmed().isEmpty()) {
            news.titles << post->title.simplified();
        }
    }
    Q_EMIT newPostsArrived(news);
}

} // namespace tramlo::app
