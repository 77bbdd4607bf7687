#pragma once

// The one code that writes what a feed source fetched (a FetchedFeed, sync/FeedSource.h) into
// the store: the posts (merged), the status fields, the validators, a permanent move, the home
// page. Refresh, subscribe and import all come through here, whatever the source.
//
// Outcomes that change only status fields (unchanged, failed) are gathered and written together:
// at most once per interval; during a pass when it ends, or every ten intervals in a long one. An
// outcome with posts is written at once, and the gathered ones join its write.

#include "model/Feed.h"
#include "model/ModelContext.h"
#include "sync/FeedSource.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace tramlo::sync {

// A document's entries as the store takes them: contents capped to what is stored, their digests
// computed. Plain values, so a source prepares them on its reading thread.
std::vector<model::ModelContext::IncomingPost> preparedPosts(const parsing::ParsedFeed& feed);

class FeedApply : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedApply)

public:
    static constexpr std::chrono::milliseconds defaultBatchInterval = std::chrono::seconds(1);

    explicit FeedApply(QObject* parent = nullptr);
    ~FeedApply() override; // writes what is gathered

    struct Applied
    {
        bool succeeded = false;
        QString failure; // the message recorded for a failed outcome; empty otherwise
    };

    // A refresh's outcome for a stored feed. A feed no longer stored is left alone.
    Applied apply(model::ModelContext& context,
                  const QUuid& feedID,
                  const FetchedFeed& fetched,
                  const QDateTime& now);

    // A new subscription: stores a feed at `address` titled by the document (else `fallbackTitle`)
    // with the document's posts. Only for a Document outcome; saves at once.
    model::FeedPtr subscribe(model::ModelContext& context,
                             const QString& address,
                             const QString& fallbackTitle,
                             const FetchedFeed& fetched,
                             const QDateTime& now);

    void setBatchInterval(std::chrono::milliseconds interval);
    // While held (a pass runs), gathered changes wait for release() (the end of the pass), a write
    // of posts, or ten intervals.
    void hold();
    void release();
    // Writes the gathered changes now.
    void flush();

    bool hasPending() const { return !m_pending.empty(); }

private:
    void gather(model::ModelContext& context,
                const QUuid& feedID,
                std::function<void(model::Feed&)> change);

    QPointer<model::ModelContext> m_context; // of the gathered changes
    std::vector<std::pair<QUuid, std::function<void(model::Feed&)>>> m_pending;
    QTimer m_timer;
    std::chrono::milliseconds m_interval = defaultBatchInterval;
    int m_holds = 0;
};

} // namespace tramlo::sync
