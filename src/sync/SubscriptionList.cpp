/*
 * Moves feed lists between OPML and the store. On import, the document is read and checked
 * completely before the store is touched; the entries are then sorted into new, already stored,
 * repeated and unusable, and the new ones go in with a single save that is undone as a whole if it
 * fails. Importing a file is split into a reading half that needs no store and a storing half that
 * does, so the first can run on another thread. On export, the whole document is built in memory
 * first, and whether its addresses hold passwords decides who may read the resulting file.
 */
#include "SubscriptionList.h"

#include "ExportTarget.h"
#include "FeedAddress.h"

#include "parsing/OPML.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>

namespace tramlo::sync {

namespace {

// The address as the store keeps it, so one feed written two ways is found once.
QString normalised(const QString& address)
{
    // An address that readFeedAddress rejects gives a null string here, not the text as it was
    // stored.
    const std::optional<FeedAddress> read = readFeedAddress(address);
    return read ? read->text : QString();
}

// Only a count of exactly 1 takes the singular, so zero reads as "Imported 0 feeds."
QString plural(int count, const QString& one, const QString& many)
{
    return (count == 1 ? one : many).arg(count);
}

} // namespace

// A failure shows its error alone, without counts. Otherwise the imported sentence is always
// present and the others join it only above zero: 3 imported, 1 already subscribed, 0 repeated and
// 2 unusable give "Imported 3 feeds. 1 was already subscribed. 2 were not web addresses."
QString ImportSummary::text() const
{
    if (!succeeded()) {
        return errorMessage;
    }
    QStringList parts;
    parts << plural(imported(),
                    SubscriptionList::tr("Imported %1 feed."),
                    SubscriptionList::tr("Imported %1 feeds."));
    if (alreadySubscribed > 0) {
        parts << plural(alreadySubscribed,
                        SubscriptionList::tr("%1 was already subscribed."),
                        SubscriptionList::tr("%1 were already subscribed."));
    }
    if (repeated > 0) {
        parts << plural(repeated,
                        SubscriptionList::tr("%1 was named twice in the file."),
                        SubscriptionList::tr("%1 were named twice in the file."));
    }
    if (notWebAddresses > 0) {
        parts << plural(notWebAddresses,
                        SubscriptionList::tr("%1 was not a web address."),
                        SubscriptionList::tr("%1 were not web addresses."));
    }
    return parts.join(u' ');
}

ImportSummary SubscriptionList::importDocument(model::ModelContext& context,
                                               const QByteArray& document)
{
    const parsing::OPMLReadResult read = parsing::readOPML(document);
    if (!read.succeeded()) {
        ImportSummary summary;
        summary.errorMessage = tr("The file could not be imported: %1.").arg(read.errorMessage);
        return summary;
    }
    return storeFeeds(context, read.feeds);
}

ImportSummary SubscriptionList::importFile(model::ModelContext& context, const QString& path)
{
    return storeRead(context, readFile(path));
}

parsing::OPMLReadResult SubscriptionList::readFile(const QString& path)
{
    const auto failure = [&](const QString& why) {
        return parsing::OPMLReadResult{
            .feeds = {}, .errorMessage = tr("Couldn't import %1: %2.").arg(path, why)};
    };
    const QFileInfo info(path);
    if (info.isDir()) {
        return failure(tr("it is a folder"));
    }
    // Refuses an oversized file before any of it is loaded. The shift by 20 turns bytes into whole
    // megabytes for the message.
    if (info.exists() && info.size() > parsing::maxOPMLBytes) {
        return failure(tr("the file is larger than %1 MB").arg(parsing::maxOPMLBytes >> 20));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(file.errorString());
    }
    // The size check above can be outrun by a file that grows, or miss a source that reports no
    // size, so the read is bounded too. The one extra byte keeps overlong input longer than the
    // limit instead of cutting it to an exact fit.
    parsing::OPMLReadResult read = parsing::readOPML(file.read(parsing::maxOPMLBytes + 1));
    if (!read.succeeded()) {
        return failure(read.errorMessage);
    }
    return read;
}

QFuture<parsing::OPMLReadResult> SubscriptionList::readFileOffThread(const QString& path)
{
    // The path is captured by copy because the task can outlive the caller's string.
    return QtConcurrent::run([path] { return readFile(path); });
}

ImportSummary SubscriptionList::storeRead(model::ModelContext& context,
                                          const parsing::OPMLReadResult& read)
{
    if (!read.succeeded()) {
        ImportSummary summary;
        summary.errorMessage = read.errorMessage;
        return summary;
    }
    return storeFeeds(context, read.feeds);
}

// Both import routes end here. Nothing is inserted until every entry has been judged, though
// folders are added to the context along the way, as new feeds need them.
ImportSummary SubscriptionList::storeFeeds(model::ModelContext& context,
                                           const std::vector<parsing::OPMLFeed>& entries)
{
    ImportSummary summary;
    // This holds what the store had before the import and does not grow; addresses accepted from
    // the file go into the other set. With A stored, a file listing A, A, B, B counts two already
    // subscribed, one imported and one repeated.
    QSet<QString> known;
    for (const model::FeedPtr& feed : context.fetchFeeds()) {
        known.insert(normalised(feed->url));
    }
    QSet<QString> seen;
    // The file's folders join those of the same name, or come after them.
    QHash<QString, QUuid> folders;
    for (const model::Folder& folder : context.folders()) {
        folders.insert(folder.title, folder.id);
    }
    std::vector<QUuid> addedFolders;
    // Finds or creates the folder for a title; an empty title gives the null id, meaning no
    // folder. It is called only for feeds being imported, so an entry that is skipped never leaves
    // an empty folder behind. Created ids are remembered for the undo below.
    const auto folderNamed = [&](const QString& title) {
        if (title.isEmpty()) {
            return QUuid();
        }
        if (!folders.contains(title)) {
            addedFolders.push_back(context.addFolder(title));
            folders.insert(title, addedFolders.back());
        }
        return folders.value(title);
    };
    for (const parsing::OPMLFeed& entry : entries) {
        const std::optional<FeedAddress> address = readFeedAddress(entry.url);
        if (!address) {
            ++summary.notWebAddresses;
        } else if (known.contains(address->text)) {
            ++summary.alreadySubscribed;
        } else if (seen.contains(address->text)) {
            ++summary.repeated;
        } else {
            seen.insert(address->text);
            // The file's title and home page stand until the first refresh brings the
            // document's own.
            model::Feed feed;
            feed.id = QUuid::createUuid();
            feed.url = address->text;
            feed.title = entry.title;
            // A home page that is not a web address is dropped, but the feed itself is still
            // imported.
            feed.homePage = isWebAddress(QUrl(entry.homePage)) ? entry.homePage : QString();
            feed.folderID = folderNamed(entry.folder);
            summary.importedFeeds.push_back(std::make_shared<const model::Feed>(std::move(feed)));
        }
    }
    for (const model::FeedPtr& feed : summary.importedFeeds) {
        context.insert(feed);
    }
    // With no new feeds there is nothing to save, and no folder was added either. After a failed
    // save the feeds and the folders created for them are taken out of the context again, and the
    // list is cleared so that imported() returns 0.
    if (!summary.importedFeeds.empty() && !context.save()) {
        for (const model::FeedPtr& feed : summary.importedFeeds) {
            context.remove(feed);
        }
        for (const QUuid& folder : addedFolders) {
            context.removeFolder(folder);
        }
        summary.importedFeeds.clear();
        summary.errorMessage = tr("The feeds could not be stored; nothing was imported.");
    }
    return summary;
}

QByteArray SubscriptionList::exportDocument(model::ModelContext& context)
{
    // Folders in their order, then the feeds outside them; the person's titles.
    QHash<QUuid, QString> folderTitles;
    // Maps each folder to its position: the size before insertion is the next free number, so
    // three folders get 0, 1 and 2.
    QHash<QUuid, std::size_t> folderOrder;
    for (const model::Folder& folder : context.folders()) {
        folderTitles.insert(folder.id, folder.title);
        folderOrder.insert(folder.id, static_cast<std::size_t>(folderOrder.size()));
    }
    std::vector<model::FeedPtr> stored = context.fetchFeeds(model::FeedOrder::TitleAscending);
    const auto rank = [&](const model::FeedPtr& feed) {
        // A feed whose folder is not in the map ranks one past the last folder, 3 in a store with
        // three folders, and so sorts to the end.
        return folderOrder.value(feed->folderID, folderOrder.size());
    };
    // The sort must be stable: the feeds arrive by title, and equal ranks have to keep that order
    // within a folder.
    std::stable_sort(stored.begin(), stored.end(), [&](const auto& a, const auto& b) {
        return rank(a) < rank(b);
    });
    std::vector<parsing::OPMLFeed> feeds;
    for (const model::FeedPtr& feed : stored) {
        feeds.push_back({.url = feed->url,
                         .title = model::displayTitle(*feed),
                         .homePage = feed->homePage,
                         .folder = folderTitles.value(feed->folderID)});
    }
    return parsing::writeOPML(feeds, tr("Tramlo Feed subscriptions"));
}

int SubscriptionList::feedsWithPasswords(model::ModelContext& context)
{
    const auto feeds = context.fetchFeeds();
    return int(std::count_if(feeds.begin(), feeds.end(), [](const model::FeedPtr& feed) {
        return !QUrl(feed->url).password().isEmpty();
    }));
}

bool SubscriptionList::exportFile(model::ModelContext& context, const QString& path, QString& error)
{
    return writeExport(exportDocument(context), feedsWithPasswords(context) > 0, path, error);
}

bool SubscriptionList::exportFeeds(const std::vector<parsing::OPMLFeed>& feeds,
                                   const QString& path,
                                   QString& error)
{
    // The same password test as feedsWithPasswords(), made on the list passed in because there is
    // no context to ask.
    const bool secrets = std::any_of(feeds.begin(), feeds.end(), [](const parsing::OPMLFeed& feed) {
        return !QUrl(feed.url).password().isEmpty();
    });
    return writeExport(
        parsing::writeOPML(feeds, tr("Tramlo Feed subscriptions")), secrets, path, error);
}

bool SubscriptionList::writeExport(const QByteArray& document,
                                   bool holdsPasswords,
                                   const QString& path,
                                   QString& error)
{
    if (path == u"-") {
        // Both checks are needed: standard output is buffered, so a full count from fwrite can
        // still be followed by a write error that only the flush reveals.
        const bool written =
            std::fwrite(document.constData(), 1, size_t(document.size()), stdout) ==
                size_t(document.size()) &&
            std::fflush(stdout) == 0;
        if (!written) {
            error = tr("Couldn't export to standard output.");
        }
        return written;
    }
    QString why;
    // Passwords written into addresses are secrets: such a file is the owner's alone.
    const auto access =
        holdsPasswords ? ExportTarget::Access::OwnerOnly : ExportTarget::Access::AsUsual;
    if (!ExportTarget::write(path, document, access, why)) {
        error = tr("Couldn't export to %1: %2.").arg(path, why);
        return false;
    }
    return true;
}

} // namespace tramlo::sync
