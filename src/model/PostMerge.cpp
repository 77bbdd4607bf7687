// A refresh's posts merged into a feed's stored posts, keeping each post's identity by entryKey.

#include "ContextPrivate.h"

#include "model/ModelContext.h"
#include "model/PostHistory.h"

#include <QHash>

#include <algorithm>

namespace tramlo::model {

namespace {

// Where the numbers of posts kept beyond the document live: far beyond any document's entries.
constexpr std::int64_t firstKeptIndex = std::int64_t(1) << 40;
constexpr std::int64_t endOfKeptIndexes = std::int64_t(1) << 41;

// An invalid date is stored as absent; compared the same way, so it is no change.
std::optional<QDateTime> storedForm(const std::optional<QDateTime>& date)
{
    if (date && date->isValid()) {
        return date;
    }
    return std::nullopt;
}

// Posts sharing a key, in orderIndex order, handed out one by one to the entries naming that key:
// the first of each key in a hash, the rest chained through `next` (no list per key).
class Candidates
{
public:
    explicit Candidates(std::size_t count)
        : m_next(count, none)
    {}

    void add(const QString& key, std::size_t position)
    {
        const auto it = m_last.find(key);
        if (it == m_last.end()) {
            m_last.insert(key, position);
            m_first.insert(key, position);
        } else {
            m_next[*it] = position;
            *it = position;
        }
    }

    bool isEmpty() const { return m_first.isEmpty(); }

    std::optional<std::size_t> take(const QString& key)
    {
        const auto it = m_first.find(key);
        if (it == m_first.end()) {
            return std::nullopt;
        }
        const std::size_t position = *it;
        if (m_next[position] == none) {
            m_first.erase(it);
        } else {
            *it = m_next[position];
        }
        return position;
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    QHash<QString, std::size_t> m_first; // the next post to hand out per key
    QHash<QString, std::size_t> m_last;  // the last post of each key, while adding
    std::vector<std::size_t> m_next;
};

} // namespace

ModelContext::MergeOutcome ModelContext::mergePosts(const QUuid& feedID,
                                                    const std::vector<IncomingPost>& entries,
                                                    bool isDocumentWhole)
{
    std::vector<PostPtr> stored = fetchPosts(feedID);
    std::stable_sort(stored.begin(), stored.end(), [](const PostPtr& a, const PostPtr& b) {
        return a->orderIndex < b->orderIndex;
    });

    Candidates byKey(stored.size());
    // Posts from before keys were stored have none: they are matched by their link once.
    Candidates keylessByLink(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Post& post = *stored[i];
        if (!post.entryKey.isEmpty()) {
            byKey.add(post.entryKey, i);
        } else if (!post.link.isEmpty()) {
            keylessByLink.add(post.link, i);
        }
    }

    // Contents are compared by digest, so a refresh reads none of them.
    const bool hasContent = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.content.has_value();
    });
    const QHash<QUuid, QByteArray> digests = hasContent && !stored.empty()
                                                 ? d->contentDigestsOfFeed(feedID)
                                                 : QHash<QUuid, QByteArray>();
    const auto keepContent = [&](const QUuid& postID, const IncomingPost& entry) {
        if (!entry.content) {
            return;
        }
        const QByteArray digest = entry.contentDigest.isEmpty()
                                      ? schema::contentDigest(*entry.content)
                                      : entry.contentDigest;
        const auto it = digests.constFind(postID);
        if (it != digests.constEnd() && *it == digest) {
            return;
        }
        setContent(postID, *entry.content, digest);
    };

    MergeOutcome outcome;
    std::vector<bool> taken(stored.size(), false);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const IncomingPost& entry = entries[index];
        const auto orderIndex = static_cast<std::int64_t>(index);
        std::optional<std::size_t> match = byKey.take(entry.entryKey);
        if (!match && !keylessByLink.isEmpty() && !entry.link.isEmpty()) {
            match = keylessByLink.take(entry.link);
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
            keepContent(post->id, entry);
            insert(PostPtr(std::move(post)));
            ++outcome.added;
            continue;
        }
        taken[*match] = true;
        const Post& old = *stored[*match];
        keepContent(old.id, entry);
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

    // Posts that left the document stay by the history rule, behind the document's entries:
    // numbered from far beyond any document, those that left before last and those that just
    // left before them, each in the order they had. A post that stays keeps its number, so a
    // refresh rewrites none of a long history; only the ones that just left get theirs.
    std::vector<std::size_t> left;
    std::vector<LeftPost> leftState;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!taken[i]) {
            left.push_back(i);
            const Post& post = *stored[i];
            leftState.push_back(
                {.isRead = post.isRead, .isStarred = post.isStarred, .firstSeen = post.firstSeen});
        }
    }
    const std::vector<std::size_t> leaving =
        postsLeavingHistory(leftState, d->historyRule, now, !isDocumentWhole);
    auto leavingIt = leaving.begin();
    std::vector<PostPtr> justLeft;
    std::vector<PostPtr> keptBefore;
    for (std::size_t position = 0; position < left.size(); ++position) {
        const PostPtr& post = stored[left[position]];
        if (leavingIt != leaving.end() && *leavingIt == position) {
            ++leavingIt;
            remove(post);
            ++outcome.removed;
        } else {
            (post->orderIndex >= firstKeptIndex ? keptBefore : justLeft).push_back(post);
        }
    }
    const auto renumber = [&](const PostPtr& post, std::int64_t orderIndex) {
        if (post->orderIndex == orderIndex) {
            ++outcome.unchanged;
        } else {
            update(post, [orderIndex](Post& changed) { changed.orderIndex = orderIndex; });
            ++outcome.changed;
        }
    };
    const auto count = static_cast<std::int64_t>(justLeft.size());
    std::int64_t below = keptBefore.empty() ? endOfKeptIndexes : keptBefore.front()->orderIndex;
    if (below - count < firstKeptIndex) {
        // The numbers below ran out (after some 10^11 refreshes): all of them again, in order.
        justLeft.insert(justLeft.end(), keptBefore.begin(), keptBefore.end());
        keptBefore.clear();
        below = endOfKeptIndexes;
    } else {
        outcome.unchanged += static_cast<int>(keptBefore.size());
    }
    std::int64_t next = below - static_cast<std::int64_t>(justLeft.size());
    for (const PostPtr& post : justLeft) {
        renumber(post, next++);
    }
    return outcome;
}

} // namespace tramlo::model
