#pragma once

// One record type's changes not yet saved: what the next save writes, and what the file still
// says about the records it changes (for answers counted in SQL before the save).

#include <QHash>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramlo::model {

struct UuidHash
{
    std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
};

// Snapshot: the part of a stored record as the file holds it that counts need.
template <typename Record, typename Snapshot>
struct PendingChanges
{
    using RecordPtr = std::shared_ptr<Record>;

    struct Update
    {
        RecordPtr record;
        Snapshot stored;
        std::uint8_t parts = 0; // ChangedPart bits touched since the last save
    };

    std::vector<RecordPtr> inserts; // in insertion order
    std::unordered_set<QUuid, UuidHash> insertedIDs;
    std::unordered_map<QUuid, Update, UuidHash> updates;
    std::unordered_map<QUuid, Snapshot, UuidHash> deletions;
    // When each record with a pending change last changed (the context's counter): a change made
    // after its batch was handed to the writer is newer than the batch's copy.
    std::unordered_map<QUuid, std::uint64_t, UuidHash> generations;

    std::uint64_t generationOf(const QUuid& id) const
    {
        const auto it = generations.find(id);
        return it == generations.end() ? 0 : it->second;
    }

    bool isEmpty() const { return inserts.empty() && updates.empty() && deletions.empty(); }

    bool isInserted(const QUuid& id) const { return insertedIDs.contains(id); }

    void clear()
    {
        inserts.clear();
        insertedIDs.clear();
        updates.clear();
        deletions.clear();
        generations.clear();
    }
};

} // namespace tramlo::model
