/*
 * Works in two passes over the posts: the first picks out read ones past the keep period and
 * gathers the other unstarred ones, the second trims those gathered down to the cap.
 */
#include "model/PostHistory.h"

#include <algorithm>

namespace tramlo::model {

std::vector<std::size_t> postsLeavingHistory(std::span<const LeftPost> left,
                                             const HistoryRule& rule,
                                             const QDateTime& now,
                                             bool isDocumentDamaged)
{
    std::vector<std::size_t> removed;
    if (isDocumentDamaged) {
        return removed;
    }
    // With 30 days and now at noon on 31 March this is noon on 1 March; a post first seen exactly
    // then still stays.
    const std::optional<QDateTime> readBefore =
        rule.keepPeriod ? std::optional(now.addDays(-rule.keepPeriod->count())) : std::nullopt;
    std::vector<std::size_t> kept; // counted against the cap
    for (std::size_t i = 0; i < left.size(); ++i) {
        const LeftPost& post = left[i];
        if (post.isStarred) {
            continue;
        }
        if (post.isRead && readBefore && post.firstSeen < *readBefore) {
            removed.push_back(i);
        } else {
            kept.push_back(i);
        }
    }
    if (kept.size() > rule.maximumKept) {
        // Read before unread, each oldest first; ties by position, so the choice is stable.
        const auto goesFirst = [&left](std::size_t a, std::size_t b) {
            const LeftPost& x = left[a];
            const LeftPost& y = left[b];
            if (x.isRead != y.isRead) {
                return x.isRead;
            }
            if (x.firstSeen != y.firstSeen) {
                return x.firstSeen < y.firstSeen;
            }
            return a < b;
        };
        // At least 1 here, so excess - 1 cannot wrap; 1,003 kept against a cap of 1,000 gives 3,
        // and the three that go first land at indexes 0 to 2, in no set order.
        const std::size_t excess = kept.size() - rule.maximumKept;
        std::nth_element(kept.begin(),
                         kept.begin() + static_cast<std::ptrdiff_t>(excess - 1),
                         kept.end(),
                         goesFirst);
        removed.insert(
            removed.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(excess));
    }
    // mergePosts walks this list once alongside the positions, so one out of order would be missed
    // and its post kept.
    std::sort(removed.begin(), removed.end());
    return removed;
}

} // namespace tramlo::model
