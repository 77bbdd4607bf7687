#pragma once

// What one announcement of the model context says changed, record by record: which records came,
// went or changed in place, and for a change in place which parts of the record it touched. A
// view updates exactly those rows; a flag alone (a post's read state) needs no re-reading and no
// re-sorting.

#include "model/PendingChanges.h"

#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tramlo::model {

enum class ChangeKind : std::uint8_t {
    Inserted,
    Removed,
    Updated, // changed in place; RecordChange::parts says what
};

// Parts of a record an in-place change touched, as bits. New flags of a post (starred, say) get
// a bit of their own, so "only flags changed" stays a mask test.
enum ChangedPart : std::uint8_t {
    OrderPart = 1U << 0U,   // a field lists sort or group by: a feed's title; a post's date, order
                            // index or feed
    ReadPart = 1U << 1U,    // a post's isRead
    MovedPart = 1U << 2U,   // a post's feed (with OrderPart): it left the feed it was in
    StarredPart = 1U << 3U, // a post's isStarred
    OtherParts = 1U << 7U,  // any other field
};

struct RecordChange
{
    QUuid id;
    ChangeKind kind = ChangeKind::Updated;
    std::uint8_t parts = 0; // ChangedPart bits; for Updated only
    QUuid owner;            // a post's feed (for a removal, the feed it was in); null for feeds

    // Changed in place, and only in these parts (e.g. ReadPart: only the read state).
    bool onlyTouches(std::uint8_t mask) const
    {
        return kind == ChangeKind::Updated && (parts & ~mask) == 0;
    }
};

class ChangeSet
{
public:
    // Each record once, in the order it first changed; later changes merge into its entry.
    const std::vector<RecordChange>& changes() const { return m_changes; }

    // Feeds whose every post was marked read or unread at once (their posts may not all be
    // listed above: only those held in memory are).
    const std::vector<QUuid>& markedFeeds() const { return m_markedFeeds; }

    bool isEmpty() const { return m_changes.empty() && m_markedFeeds.empty(); }

    const RecordChange* find(const QUuid& id) const
    {
        const auto found = m_index.find(id);
        return found == m_index.end() ? nullptr : &m_changes[found->second];
    }

    // Whether a count of unread posts may differ: a read state, a post come, gone or moved to
    // another feed.
    bool touchesReadState() const
    {
        if (!m_markedFeeds.empty()) {
            return true;
        }
        for (const RecordChange& change : m_changes) {
            if (change.kind != ChangeKind::Updated || (change.parts & (ReadPart | MovedPart))) {
                return true;
            }
        }
        return false;
    }

    // Whether a count of starred posts may differ: a starred state, a post come or gone or moved.
    bool touchesStarredState() const
    {
        return std::any_of(m_changes.begin(), m_changes.end(), [](const RecordChange& change) {
            return change.kind != ChangeKind::Updated ||
                   (change.parts & (StarredPart | OrderPart)) != 0;
        });
    }

    // Whether a record came or went (a list's length may differ).
    bool hasInsertsOrRemovals() const
    {
        return std::any_of(m_changes.begin(), m_changes.end(), [](const RecordChange& change) {
            return change.kind != ChangeKind::Updated;
        });
    }

    void note(const QUuid& id, ChangeKind kind, std::uint8_t parts, const QUuid& owner)
    {
        const auto [found, isNew] = m_index.try_emplace(id, m_changes.size());
        if (isNew) {
            m_changes.push_back({.id = id, .kind = kind, .parts = parts, .owner = owner});
            return;
        }
        RecordChange& change = m_changes[found->second];
        change.parts |= parts;
        if (!owner.isNull()) {
            change.owner = owner;
        }
        // An insert stays an insert when it then changes; a removal wins over anything before.
        if (kind != ChangeKind::Updated) {
            change.kind = kind;
        }
    }

    void noteMarked(const QUuid& feedID) { m_markedFeeds.push_back(feedID); }

private:
    std::vector<RecordChange> m_changes;
    std::unordered_map<QUuid, std::size_t, UuidHash> m_index;
    std::vector<QUuid> m_markedFeeds;
};

} // namespace tramlo::model
