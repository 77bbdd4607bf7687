#pragma once

// One record type's identity map: while anyone holds a record, a fetch hands out that same
// object. Keyed by the record's id, the name every write uses.

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace tramlo::model {

template <typename Record>
class IdentityMap
{
public:
    // The context keeps the one writable handle; everyone else sees the record as const.
    using RecordPtr = std::shared_ptr<Record>;

    RecordPtr find(const QUuid& id) const
    {
        const auto it = m_byID.find(id);
        return it == m_byID.end() ? nullptr : it->second.lock();
    }

    // The context's own handle of a record it stored, or null for one never saved (or deleted
    // since, or another object with a stored record's id).
    RecordPtr stored(const std::shared_ptr<const Record>& record) const
    {
        if (!record) {
            return nullptr;
        }
        const auto it = m_byID.find(record->id);
        // The same control block, not only the same address: a dead record's address can be
        // taken by a new object.
        if (it == m_byID.end() || it->second.owner_before(record) ||
            record.owner_before(it->second)) {
            return nullptr;
        }
        return it->second.lock();
    }

    // The held record with this id, else the one `make` gives, which is then held: one lookup
    // for both (a fetch meets mostly rows nobody holds).
    template <typename Make>
    RecordPtr findOrAdd(const QUuid& id, Make make)
    {
        purgeWhenLarge();
        auto [it, isNew] = m_byID.try_emplace(id);
        if (!isNew) {
            if (RecordPtr held = it->second.lock()) {
                return held;
            }
        }
        RecordPtr record = make();
        it->second = record;
        return record;
    }

    void add(const RecordPtr& record)
    {
        purgeWhenLarge();
        m_byID[record->id] = record;
    }

    void erase(const QUuid& id) { m_byID.erase(id); }

    // Calls f(Record&) for every record someone still holds.
    template <typename F>
    void forEachHeld(F f) const
    {
        for (const auto& entry : m_byID) {
            if (const RecordPtr record = entry.second.lock()) {
                f(*record);
            }
        }
    }

private:
    struct Hash
    {
        std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
    };

    // Records nobody holds any more leave the map now and then, so it does not grow forever.
    void purgeWhenLarge()
    {
        if (m_byID.size() < m_purgeAt) {
            return;
        }
        std::erase_if(m_byID, [](const auto& entry) { return entry.second.expired(); });
        m_purgeAt = std::max<std::size_t>(minimumPurgeSize, 2 * m_byID.size());
    }

    static constexpr std::size_t minimumPurgeSize = 4096;
    std::unordered_map<QUuid, std::weak_ptr<Record>, Hash> m_byID;
    std::size_t m_purgeAt = minimumPurgeSize;
};

} // namespace tramlo::model
