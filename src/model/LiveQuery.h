#pragma once

// An ordered result kept up to date when stored records of its type change.

#include "model/ModelContext.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace tramlo::model {

class LiveQueryBase : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveQueryBase)

public:
    using QObject::QObject;

Q_SIGNALS:
    // The results were fetched again; an item model resets (or diffs) on this.
    void resultsChanged();
};

template <typename Record>
class LiveQuery : public LiveQueryBase
{
public:
    using RecordPtr = std::shared_ptr<const Record>;
    using Fetch = std::function<std::vector<RecordPtr>(ModelContext&)>;

    // Fetches at once, then again whenever the context announces a change of Record's type
    // (pending inserts and deletions count: the context's fetches see them). resultsChanged is
    // emitted only when the list of records or its order really changed, or a record in it was
    // changed in place (the rows showing it must be drawn again).
    LiveQuery(ModelContext& context, Fetch fetch, QObject* parent = nullptr);

    const std::vector<RecordPtr>& results() const { return m_results; }

private:
    void refetch();

    QPointer<ModelContext> m_context; // a query outliving its store goes quiet, never dangles
    Fetch m_fetch;
    std::vector<RecordPtr> m_results;
};

extern template class LiveQuery<Feed>;
extern template class LiveQuery<Post>;

using FeedQuery = LiveQuery<Feed>;
using PostQuery = LiveQuery<Post>;

// The two queries the app shows: all feeds by title; one feed's posts, newest first.
FeedQuery* feedsByTitle(ModelContext& context, QObject* parent = nullptr);
PostQuery* postsOfFeed(ModelContext& context, const QUuid& feedID, QObject* parent = nullptr);

} // namespace tramlo::model
