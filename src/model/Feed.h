#pragma once

// One subscribed feed: plain data; the model context decides identity.

#include <QString>
#include <QUuid>

#include <memory>

namespace tramlo::model {

struct Feed
{
    QUuid id;
    QString url;
    QString title;
};

// Records are shared between the context and the views that show them; a handed-out record stays
// readable for as long as someone holds it, even after it was deleted from the store.
using FeedPtr = std::shared_ptr<Feed>;

// A new feed with a fresh random (version 4) id, not yet in any store.
FeedPtr makeFeed(QString url, QString title);

} // namespace tramlo::model
