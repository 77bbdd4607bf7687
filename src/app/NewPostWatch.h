#pragma once

// What a refresh pass brought: the posts first seen during it, unread, of feeds that had been
// fetched before it began. A new subscription's first posts and an import's are not news.
// Follows the manager's pass signals; reads the store once at the start and once at the end.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUuid>

namespace tramlo::model {
class ModelContext;
}

namespace tramlo::sync {
class RSSManager;
}

namespace tramlo::app {

struct NewPosts
{
    int postCount = 0;
    int feedCount = 0;
    QStringList titles; // newest first, at most three
    QUuid onlyFeed;     // the feed, when they all came to one

    // "12 new posts in 3 feeds"
    QString summary() const;
};

class NewPostWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewPostWatch)

public:
    NewPostWatch(model::ModelContext& context,
                 sync::RSSManager& manager,
                 QObject* parent = nullptr);

Q_SIGNALS:
    // After a pass (or passes run side by side) that brought new posts.
    void newPostsArrived(const tramlo::app::NewPosts& posts);

private:
    void passStarted();
    void passFinished();

    model::ModelContext& m_context;
    sync::RSSManager& m_manager;
    bool m_watching = false;
    QDateTime m_start;
    QHash<QUuid, int> m_unreadAtStart; // feeds fetched before the pass, with their unread count
};

} // namespace tramlo::app
