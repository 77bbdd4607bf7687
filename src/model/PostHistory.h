#pragma once

// Which of a feed's posts that left its document a refresh removes: starred ones never, unread
// ones only past the cap, read ones once they are older than the keep period or past the cap.
// Pure: decides, never writes.

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tramlo::model {

struct HistoryRule
{
    static constexpr std::chrono::days defaultKeepPeriod{30};
    static constexpr std::size_t defaultMaximumKept = 1000;

    // How long a read post stays after it left the document, from when it was first seen;
    // nullopt keeps read posts for ever (the cap still holds).
    std::optional<std::chrono::days> keepPeriod = defaultKeepPeriod;
    // Posts kept beyond the current document, starred ones not counted.
    std::size_t maximumKept = defaultMaximumKept;
};

// A post of the feed that no entry of the fresh document names.
struct LeftPost
{
    bool isRead = false;
    bool isStarred = false;
    QDateTime firstSeen;
};

// The positions in `left` of the posts to remove, ascending. A damaged document (one the parser
// could read only in part) removes nothing: what it lacks may only be unreadable.
std::vector<std::size_t> postsLeavingHistory(std::span<const LeftPost> left,
                                             const HistoryRule& rule,
                                             const QDateTime& now,
                                             bool isDocumentDamaged);

} // namespace tramlo::model
