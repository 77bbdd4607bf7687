// A refresh's posts merged into a feed's stored posts, keeping each post's identity by entryKey.

#include "model/ModelContext.h"

#include <QHash>

#include <algorithm>

namespace tramlo::model {

namespace {

// An invalid date is stored as absent; compared the same way, so it is no change.
std::optional<QDateTime> storedForm(const std::optional<QDateTime>& date)
{
    if (date && date->isValid()) {
        return date;
    }
    return std::nullopt;
}

// Posts of one key in orderIndex order, handed out one by one to the entries naming that key.
struct Candidates
{
    std::vector<std::size_t> positions;
    std::size_t next = 0;

    std::optional<std::size_t> take(const std::vector<bool>& taken)
    {
        while (next < positions.size()) {
            const std::size_t position = positions[next++];
            if (!taken[position]) {
                return position;
            }
        }
        return std::nullopt;
    }
};

} // namespace

ModelContext::MergeOutcome ModelContext::mergePosts(const QUuid& feedID,
                                                    const std::vector<IncomingPost>& entries,
                                                    bool removeMissing)
{
    std::vector<PostPtr> stored = fetchPosts(feedID);
    std::stable_sort(stored.begin(), stored.end(), [](const PostPtr& a, const PostPtr& b) {
        return a->orderIndex < b->orderIndex;
    });

    QHash<QString, Candidates> byKey;
    // Posts from before keys were stored have none: they are matched by their link once.
    QHash<QString, Candidates> keylessByLink;
    byKey.reserve(static_cast<qsizetype>(stored.size()));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Post& post = *stored[i];
        if (!post.entryKey.isEmpty()) {
            byKey[post.entryKey].positions.push_back(i);
        } else if (!post.link.isEmpty()) {
            keylessByLink[post.link].positions.push_back(i);
        }
    }

    MergeOutcome outcome;
    std::vector<bool> taken(stored.size(), false);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const IncomingPost& entry = entries[index];
        const auto orderIndex = static_cast<std::int64_t>(index);
        std::optional<std::size_t> match;
        if (const auto it = byKey.find(entry.entryKey); it != byKey.end()) {
            match = it->take(taken);
        }
        if (!match && !keylessByLink.isEmpty() && !entry.link.isEmpty()) {
            if (const auto it = keylessByLink.find(entry.link); it != keylessByLink.end()) {
                match = it->take(taken);
            }
        }
        const std::optional<QDateTime> date = storedForm(entry.publicationDate);
        if (!match) {
            auto post = std::make_shared<Post>(Post{.id = QUuid::createUuid(),
                                                    .feedID = feedID,
                                                    .title = entry.title,
                                                    .link = entry.link,
                                                    .publicationDate = date,
                                                    .postDescription = entry.postDescription,
                                                    .orderIndex = orderIndex,
                                                    .entryKey = entry.entryKey,
                                                    .isRead = false,
                                                    .firstSeen = now});
            insert(PostPtr(std::move(post)));
            ++outcome.added;
            continue;
        }
        taken[*match] = true;
        const Post& old = *stored[*match];
        if (old.title == entry.title && old.link == entry.link &&
            storedForm(old.publicationDate) == date &&
            old.postDescription == entry.postDescription && old.orderIndex == orderIndex &&
            old.entryKey == entry.entryKey) {
            ++outcome.unchanged;
            continue;
        }
        update(stored[*match], [&](Post& post) {
            post.title = entry.title;
            post.link = entry.link;
            post.publicationDate = date;
            post.postDescription = entry.postDescription;
            post.orderIndex = orderIndex;
            post.entryKey = entry.entryKey;
        });
        ++outcome.changed;
    }

    auto nextIndex = static_cast<std::int64_t>(entries.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        if (removeMissing) {
            remove(stored[i]);
            ++outcome.removed;
            continue;
        }
        // Kept behind the document's entries, in the order they had.
        const std::int64_t orderIndex = nextIndex++;
        if (stored[i]->orderIndex == orderIndex) {
            ++outcome.unchanged;
        } else {
            update(stored[i], [orderIndex](Post& post) { post.orderIndex = orderIndex; });
            ++outcome.changed;
        }
    }
    return outcome;
}

} // namespace tramlo::model
