/*
 * Chooses an entry's title, link and key, each falling back to the next candidate when one is
 * empty. Emptiness is the whole test: a text of blanks would be chosen, so callers trim first.
 */
#include "EntryRules.h"

#include "FeedVocabulary.h"

namespace tramlo::parsing {

QString entryTitle(QString cleaned)
{
    return cleaned.isEmpty() ? QStringLiteral("Untitled") : cleaned;
}

QString firstLink(std::initializer_list<QString> candidates)
{
    for (const QString& link : candidates) {
        if (!link.isEmpty()) {
            return link;
        }
    }
    return {};
}

QString entryKeyOf(std::initializer_list<QString> identities,
                   const QString& link,
                   const QString& title,
                   const std::optional<QDateTime>& date)
{
    for (const QString& identity : identities) {
        if (!identity.isEmpty()) {
            return identity;
        }
    }
    // Without identity and link, entries with equal title and date share a key.
    return link.isEmpty() ? titleAndDateKey(title, date) : link;
}

} // namespace tramlo::parsing
