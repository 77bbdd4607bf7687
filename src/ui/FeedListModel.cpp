/*
 * Presents a live query of feeds as a flat list in which each folder row is followed by its feeds,
 * and feeds outside the known folders come last. wantedRows computes the target list from the
 * query results, folders, collapsed set and filter; follow then turns the current rows into it by
 * removing, reordering and inserting, so selections and persistent indexes survive. Changes to
 * feeds in place go through update, which repaints single rows unless a feed changed group or a
 * filter is active. Unread counts, icons and refresh state are kept beside the rows and announced
 * by role. Lookups by id use an index that is rebuilt on demand after the rows change.
 */
#include "FeedListModel.h"

#include "Toolkit.h"

#include "sync/FeedIcons.h"
#include "sync/TerminalText.h"

#include <QDateTime>
#include <QMimeData>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <utility>

namespace tramlo::ui {

namespace {

// A password written into an address is used to fetch it, never shown.
QString shownAddress(const model::Feed& feed)
{
    return sync::addressForDisplay(QUrl(feed.url));
}

} // namespace

FeedListModel::FeedListModel(model::FeedQuery& query, QObject* parent)
    : QAbstractListModel(parent)
    , m_query(&query)
{
    // The rows are filled directly, without insert signals, as no view can be attached during
    // construction. No folders are set yet, so every feed starts at the top level until setFolders
    // is called.
    m_rows = wantedRows(query.results());
    connect(&query, &model::LiveQueryBase::resultsChanged, this, [this] {
        if (m_query) {
            follow(m_query->results());
        }
    });
    connect(&query, &model::LiveQueryBase::recordsUpdated, this, &FeedListModel::update);
}

// Both rowOf overloads call this when m_rowsIndexed is false. Code that adds, removes or reorders
// rows must clear that flag, or lookups return old positions.
void FeedListModel::indexRows() const
{
    m_rowsIndexed = true;
    m_rowOf.clear();
    m_rowOf.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        m_rowOf.insert(m_rows[row].id, static_cast<int>(row));
    }
}

// Feeds changed in place (a refresh's status, an address): only their rows repaint. Under a
// filter a changed address may change what is listed.
void FeedListModel::update(const QList<int>& positions)
{
    // The positions count within the query's results, not within the rows, which also hold folders
    // and leave out collapsed feeds. Each feed is therefore mapped to its row by id.
    if (!m_query) {
        return;
    }
    if (isFiltering()) {
        follow(m_query->results());
        return;
    }
    const auto& results = m_query->results();
    // A feed moved to another folder (or out of one) takes another place in the rows.
    for (const int position : positions) {
        if (position < 0 || position >= static_cast<int>(results.size())) {
            continue;
        }
        const model::FeedPtr& feed = results[static_cast<std::size_t>(position)];
        const QUuid group = hasFolder(feed->folderID) ? feed->folderID : QUuid();
        // The group is compared with the one wantedRows last recorded. A folder id that matches no
        // known folder counts as null, the same as top level, so such a feed does not trigger a
        // rebuild. All positions are checked before any row is announced, because follow deals
        // with the whole list at once.
        if (m_groupOf.value(feed->id) != group) {
            follow(results);
            return;
        }
    }
    for (const int position : positions) {
        if (position < 0 || position >= static_cast<int>(results.size())) {
            continue;
        }
        const model::FeedPtr& feed = results[static_cast<std::size_t>(position)];
        if (const int row = rowOf(feed->id); row >= 0) {
            Shown shown = shownOf(*feed);
            Shown& told = m_rows[static_cast<std::size_t>(row)].shown;
            // The feed object may have been changed in place, so its old values can't be read from
            // it. Shown is the copy of what the views were last told, and an equal copy means
            // there is nothing to repaint.
            if (shown == told) {
                continue;
            }
            told = std::move(shown);
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

// The last success is included only beside an error, as only a failed feed shows that time. A
// healthy feed refreshed at 10:00 and again at 10:30 gives nullopt both times, compares equal and
// isn't repainted.
FeedListModel::Shown FeedListModel::shownOf(const model::Feed& feed)
{
    return {.title = model::displayTitle(feed),
            .url = feed.url,
            .folderID = feed.folderID,
            .isGone = feed.isGone,
            .error = feed.lastRefreshError,
            .lastSuccess = feed.lastRefreshError ? feed.lastRefreshSuccess : std::nullopt};
}

FeedListModel::~FeedListModel() = default;

int FeedListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FeedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    // Folder rows hold a null feed, so they must be answered and returned from before row.feed is
    // used below.
    if (row.kind == FolderRow) {
        const model::Folder* folder = folderOf(row.id);
        const QString title = folder ? folder->title : QString();
        const int count = folderUnread(row.id);
        switch (role) {
        case Qt::DisplayRole:
            return title;
        case UnreadCountRole:
            return count;
        case RowKindRole:
            return static_cast<int>(FolderRow);
        case IsCollapsedRole:
            return m_collapsed.contains(row.id);
        case FolderIDRole:
            return row.id;
        case StatusRole:
            return static_cast<int>(Fine);
        case Qt::DecorationRole:
            return symbol(QStringLiteral("folder"));
        case Qt::AccessibleTextRole: {
            QString spoken = tr("%1, folder").arg(boundedTitle(title));
            if (count > 0) {
                spoken += tr(", %1 unread").arg(count);
            }
            return spoken;
        }
        default:
            return {};
        }
    }
    const model::FeedPtr& feed = row.feed;
    switch (role) {
    case Qt::DisplayRole:
        return sync::withoutPasswords(model::displayTitle(*feed)); // untitled: its address
    case URLRole:
        // The address as stored; ShownAddressRole is the one meant for display.
        return feed->url;
    case ShownAddressRole:
        return shownAddress(*feed);
    case RowKindRole:
        return static_cast<int>(FeedRow);
    case IsInFolderRole:
        return row.isInFolder;
    case FolderIDRole:
        // A feed whose folderID names an unknown folder sits at the top level and reports a null
        // id here, matching its place in the list.
        return row.isInFolder ? feed->folderID : QUuid();
    case Qt::ToolTipRole: {
        // The address, and what went wrong when its last refresh failed.
        QStringList lines{shownAddress(*feed)};
        switch (statusOf(*feed)) {
        case Gone:
            lines << tr("This feed has ended");
            break;
        case Failed:
            lines << feed->lastRefreshError.value_or(QString())
                  << lastUpdatedText(*feed, QDateTime::currentDateTimeUtc());
            break;
        default:
            break;
        }
        return lines.join(QLatin1Char('\n'));
    }
    case UnreadCountRole:
        return m_unread.value(feed->id);
    case StatusRole:
        return static_cast<int>(statusOf(*feed, m_isRefreshing && m_isRefreshing(feed->id)));
    case Qt::AccessibleTextRole: {
        // Both values go into one arg call, which replaces the markers in a single pass. With
        // chained calls, a title containing "%2" would have the address inserted into it.
        QString spoken = tr("%1, %2").arg(
            isolatedTitle(boundedTitle(sync::withoutPasswords(model::displayTitle(*feed)))),
            shownAddress(*feed));
        if (const int unread = m_unread.value(feed->id); unread > 0) {
            spoken += tr(", %1 unread").arg(unread);
        }
        return spoken;
    }
    case FeedIDRole:
        return feed->id;
    case Qt::DecorationRole: {
        // An entry stays until iconChanged drops it or setIcons clears the cache. The generic
        // symbol is cached as well, so a feed without an icon isn't looked up on each paint.
        if (const auto cached = m_iconCache.constFind(feed->id); cached != m_iconCache.cend()) {
            return *cached;
        }
        const QImage image = m_icons ? m_icons->icon(feed->id) : QImage();
        static const QIcon generic = symbol(QStringLiteral("newspaper"));
        const QIcon icon = image.isNull() ? generic : QIcon(QPixmap::fromImage(image));
        m_iconCache.insert(feed->id, icon);
        return icon;
    }
    default:
        return {};
    }
}

Qt::ItemFlags FeedListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (!index.isValid()) {
        return flags | Qt::ItemIsDropEnabled; // below the rows: outside every folder
    }
    // Feeds can be dragged and dropped on; folders only accept drops and can't be dragged
    // themselves.
    const RowKind kind = m_rows[static_cast<std::size_t>(index.row())].kind;
    if (kind == FeedRow) {
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    } else if (kind == FolderRow) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

namespace {
const QString feedMimeType = QStringLiteral("application/x-tramlo-feed-id");
}

QStringList FeedListModel::mimeTypes() const
{
    return {feedMimeType};
}

QMimeData* FeedListModel::mimeData(const QModelIndexList& indexes) const
{
    auto* data = new QMimeData;
    for (const QModelIndex& index : indexes) {
        // Only the first feed among the indexes is carried. feedAt returns null for folder rows,
        // so they are skipped; if no feed is found, the data lacks the format and canDropMimeData
        // refuses it.
        if (const model::FeedPtr feed = feedAt(index.row())) {
            data->setData(feedMimeType, feed->id.toByteArray(QUuid::WithoutBraces));
            break;
        }
    }
    return data;
}

bool FeedListModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    return data && data->hasFormat(feedMimeType);
}

bool FeedListModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&)
{
    return false; // the sidebar hands the move to the store; rows follow from there
}

void FeedListModel::setIcons(sync::FeedIcons* icons)
{
    // The old source is disconnected first, or its later signals would still drop cache entries
    // and repaint rows.
    if (m_icons) {
        disconnect(m_icons, nullptr, this, nullptr);
    }
    m_icons = icons;
    m_iconCache.clear();
    if (icons) {
        connect(icons, &sync::FeedIcons::iconChanged, this, [this](const QUuid& feedID) {
            // The entry must go before the signal, since a view may ask for the decoration while
            // handling dataChanged and would get the old icon.
            m_iconCache.remove(feedID);
            if (const int row = rowOf(feedID); row >= 0) {
                Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
            }
        });
    }
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }
}

FeedListModel::FeedStatus FeedListModel::statusOf(const model::Feed& feed, bool isRefreshing)
{
    // The order is the priority: a feed that has ended and also has an error is Gone rather than
    // Failed, and during a refresh it is Refreshing.
    if (isRefreshing) {
        return Refreshing;
    }
    if (feed.isGone) {
        return Gone;
    }
    return feed.lastRefreshError ? Failed : Fine;
}

QString FeedListModel::lastUpdatedText(const model::Feed& feed, const QDateTime& now)
{
    if (!feed.lastRefreshSuccess) {
        return tr("Not updated yet");
    }
    return tr("Last updated %1").arg(relativeTimeText(*feed.lastRefreshSuccess, now));
}

void FeedListModel::setUnreadCounts(const QHash<QUuid, int>& counts)
{
    const QHash<QUuid, int> before = std::exchange(m_unread, counts);
    m_totalUnread = 0;
    for (const int count : m_unread) {
        m_totalUnread += count;
    }
    // One announcement for the span of rows that changed: at start every row does. The
    // folders' totals follow any change.
    int first = -1;
    int last = -1;
    // A folder row can't be compared by its own id, as the counts are keyed by feed, so every
    // folder counts as changed when any count did.
    const bool anyChange = before != m_unread;
    for (int row = 0; row < rowCount(); ++row) {
        const Row& shown = m_rows[static_cast<std::size_t>(row)];
        const bool changed =
            shown.kind == FeedRow ? before.value(shown.id) != m_unread.value(shown.id) : anyChange;
        if (changed) {
            // If only rows 2 and 7 changed, one signal covers 2 to 7; repainting the rows between
            // them is harmless.
            first = first < 0 ? row : first;
            last = row;
        }
    }
    if (first >= 0) {
        Q_EMIT dataChanged(index(first), index(last), {UnreadCountRole, Qt::AccessibleTextRole});
    }
}

// Every stored feed counts toward the total, also those the filter hides; a count of a feed no
// longer stored is gone from the store's next counts.
void FeedListModel::updateUnreadCounts(const QSet<QUuid>& feeds, const QHash<QUuid, int>& counts)
{
    // Only the feeds named in the set are looked at; counts for others are ignored and their old
    // values stay. A named feed missing from counts reads as zero.
    for (const QUuid& feedID : feeds) {
        const int before = m_unread.value(feedID);
        const int after = counts.value(feedID);
        if (before == after) {
            continue;
        }
        // The total moves by the difference: a feed going from 5 to 3 lowers it by 2, with no need
        // to add up all feeds again.
        m_totalUnread += after - before;
        if (after > 0) {
            m_unread.insert(feedID, after);
        } else {
            m_unread.remove(feedID);
        }
        if (const int row = rowOf(feedID); row >= 0) {
            Q_EMIT dataChanged(index(row), index(row), {UnreadCountRole, Qt::AccessibleTextRole});
        }
        // The feed's folder shows the total of its feeds.
        if (const int folder = rowOf(SidebarSelection::folder(m_groupOf.value(feedID)));
            folder >= 0) {
            // m_groupOf also covers feeds without a row, so a collapsed folder still updates its
            // total. For a top-level feed the group is null, which matches no row.
            Q_EMIT dataChanged(
                index(folder), index(folder), {UnreadCountRole, Qt::AccessibleTextRole});
        }
    }
}

void FeedListModel::setRefreshState(std::function<bool(const QUuid&)> isRefreshing)
{
    // The function is asked each time a feed's StatusRole is read and its answers aren't stored.
    // The model can't notice when an answer changes, so refreshStateChanged has to be called for
    // that feed.
    m_isRefreshing = std::move(isRefreshing);
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {StatusRole});
    }
}

void FeedListModel::refreshStateChanged(const QUuid& feedID)
{
    if (const int row = rowOf(feedID); row >= 0) {
        Q_EMIT dataChanged(index(row), index(row), {StatusRole});
    }
}

// Null both for a row out of range and for a folder row, so callers must test the result.
model::FeedPtr FeedListModel::feedAt(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    return m_rows[static_cast<std::size_t>(row)].feed;
}

int FeedListModel::rowOf(const QUuid& feedID) const
{
    if (!m_rowsIndexed) {
        indexRows();
    }
    const int row = m_rowOf.value(feedID, -1);
    // Folders are indexed too; their ids are no feed's.
    return row >= 0 && m_rows[static_cast<std::size_t>(row)].kind == FeedRow ? row : -1;
}

SidebarSelection FeedListModel::selectionAt(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const Row& shown = m_rows[static_cast<std::size_t>(row)];
    return shown.kind == FolderRow ? SidebarSelection::folder(shown.id)
                                   : SidebarSelection::feed(shown.id);
}

int FeedListModel::rowOf(const SidebarSelection& selection) const
{
    using Kind = SidebarSelection::Kind;
    if (selection.kind != Kind::Folder && selection.kind != Kind::Feed) {
        return -1; // the views have a list of their own
    }
    const RowKind kind = selection.kind == Kind::Folder ? FolderRow : FeedRow;
    if (!m_rowsIndexed) {
        indexRows();
    }
    const int row = m_rowOf.value(selection.id, -1);
    // The kind is checked as well as the id, so a feed id passed as a folder selection finds
    // nothing.
    return row >= 0 && m_rows[static_cast<std::size_t>(row)].kind == kind ? row : -1;
}

void FeedListModel::setFolders(const std::vector<model::Folder>& folders)
{
    // The order given here is the order of the folder rows. Feeds are regrouped too, since a feed
    // moves to the top level when its folder is no longer in the list.
    m_folders = folders;
    if (m_query) {
        follow(m_query->results());
    }
}

void FeedListModel::setCollapsed(const QUuid& folderID, bool collapsed)
{
    if (collapsed == m_collapsed.contains(folderID)) {
        return;
    }
    // The id isn't checked against the known folders: one collapsed before setFolders delivers it
    // appears collapsed once it arrives.
    if (collapsed) {
        m_collapsed.insert(folderID);
    } else {
        m_collapsed.remove(folderID);
    }
    if (m_query) {
        follow(m_query->results());
    }
    // The folder row stays in place when its feeds come or go, so its changed state needs an
    // announcement of its own.
    if (const int row = rowOf(SidebarSelection::folder(folderID)); row >= 0) {
        Q_EMIT dataChanged(index(row), index(row), {IsCollapsedRole});
    }
}

bool FeedListModel::hasFolder(const QUuid& folderID) const
{
    return folderOf(folderID) != nullptr;
}

// The pointer leads into m_folders and is valid only until setFolders replaces that list, so it
// must not be kept.
const model::Folder* FeedListModel::folderOf(const QUuid& folderID) const
{
    if (folderID.isNull()) {
        return nullptr;
    }
    const auto found =
        std::find_if(m_folders.begin(), m_folders.end(), [&](const model::Folder& folder) {
            return folder.id == folderID;
        });
    return found == m_folders.end() ? nullptr : &*found;
}

// Sums over the query's results rather than the rows, so collapsed and filtered feeds count too.
// With feeds of 3 and 4 unread and only the first passing the filter, the folder still shows 7.
int FeedListModel::folderUnread(const QUuid& folderID) const
{
    int total = 0;
    if (m_query) {
        for (const model::FeedPtr& feed : m_query->results()) {
            if (feed->folderID == folderID) {
                total += m_unread.value(feed->id);
            }
        }
    }
    return total;
}

std::vector<model::FeedPtr> FeedListModel::feedsInFolder(const QUuid& folderID) const
{
    std::vector<model::FeedPtr> feeds;
    if (m_query) {
        for (const model::FeedPtr& feed : m_query->results()) {
            // The hasFolder test makes a null or unknown id return nothing; without it, a null id
            // would collect the feeds that have no folder.
            if (feed->folderID == folderID && hasFolder(folderID)) {
                feeds.push_back(feed);
            }
        }
    }
    return feeds;
}

// Follows the order of the rows but ignores collapsing and the filter, so it also returns feeds
// that have no row at the moment.
std::vector<model::FeedPtr> FeedListModel::feedsInSidebarOrder() const
{
    std::vector<model::FeedPtr> feeds;
    for (const model::Folder& folder : m_folders) {
        const std::vector<model::FeedPtr> inFolder = feedsInFolder(folder.id);
        feeds.insert(feeds.end(), inFolder.begin(), inFolder.end());
    }
    if (m_query) {
        for (const model::FeedPtr& feed : m_query->results()) {
            if (!hasFolder(feed->folderID)) {
                feeds.push_back(feed);
            }
        }
    }
    return feeds;
}

// Builds the full target list without touching m_rows. With folder A holding a1 and a2, and t1
// outside, it gives A, a1, a2, t1; with A collapsed, A, t1; with a filter that only t1 passes,
// just t1. Within each group the feeds keep the order of the query's results.
std::vector<FeedListModel::Row>
FeedListModel::wantedRows(const std::vector<model::FeedPtr>& results) const
{
    std::vector<Row> rows;
    rows.reserve(results.size() + m_folders.size());
    QHash<QUuid, std::vector<model::FeedPtr>> byFolder;
    std::vector<model::FeedPtr> topLevel;
    m_groupOf.clear();
    for (const model::FeedPtr& feed : results) {
        // Recorded before the filter is applied, so that update and updateUnreadCounts know the
        // group of hidden feeds too.
        m_groupOf.insert(feed->id, hasFolder(feed->folderID) ? feed->folderID : QUuid());
        if (!passes(feed)) {
            continue;
        }
        if (hasFolder(feed->folderID)) {
            byFolder[feed->folderID].push_back(feed);
        } else {
            topLevel.push_back(feed);
        }
    }
    for (const model::Folder& folder : m_folders) {
        const auto feeds = byFolder.constFind(folder.id);
        // While filtering, a folder with no feed that passes has nothing to show.
        if (isFiltering() && feeds == byFolder.cend()) {
            continue;
        }
        rows.push_back({.kind = FolderRow, .id = folder.id, .feed = nullptr});
        if (feeds != byFolder.cend() && !m_collapsed.contains(folder.id)) {
            for (const model::FeedPtr& feed : *feeds) {
                rows.push_back({.kind = FeedRow,
                                .id = feed->id,
                                .feed = feed,
                                .isInFolder = true,
                                .shown = shownOf(*feed)});
            }
        }
    }
    for (const model::FeedPtr& feed : topLevel) {
        rows.push_back({.kind = FeedRow,
                        .id = feed->id,
                        .feed = feed,
                        .isInFolder = false,
                        .shown = shownOf(*feed)});
    }
    return rows;
}

// A reset would drop the selection and the current row on every refresh; instead rows that stay
// are moved (with their persistent indexes), and only rows that come or go are inserted or removed.
void FeedListModel::setFilterText(const QString& text)
{
    const QString key = searchKey(text.trimmed());
    // Keys are compared after trimming, so typing a space at the end doesn't rebuild the list.
    if (key == m_filterKey) {
        return;
    }
    m_filterKey = key;
    if (m_query) {
        follow(m_query->results());
    }
}

bool FeedListModel::passes(const model::FeedPtr& feed) const
{
    return m_filterKey.isEmpty() ||
           searchKey(boundedTitle(model::displayTitle(*feed))).contains(m_filterKey) ||
           searchKey(shownAddress(*feed)).contains(m_filterKey);
}

bool FeedListModel::isStoredButHidden(const QUuid& feedID) const
{
    // A feed without a row may be filtered out or inside a collapsed folder; looking it up in the
    // results tells both cases from a feed that is no longer stored.
    if (!m_query || rowOf(feedID) >= 0) {
        return false;
    }
    const auto& all = m_query->results();
    return std::any_of(
        all.begin(), all.end(), [&](const model::FeedPtr& feed) { return feed->id == feedID; });
}

bool FeedListModel::isHiddenByFilter(const QUuid& feedID) const
{
    if (!m_query || m_filterKey.isEmpty() || rowOf(feedID) >= 0) {
        return false;
    }
    const auto& all = m_query->results();
    return std::any_of(all.begin(), all.end(), [&](const model::FeedPtr& feed) {
        // Having no row isn't enough: a feed that passes the filter but sits in a collapsed folder
        // is hidden by the folder, and the answer is false.
        return feed->id == feedID && !passes(feed);
    });
}

void FeedListModel::follow(const std::vector<model::FeedPtr>& allResults)
{
    // As an example, rows A, B, C, D are to become C, E, A, D. Step 1 removes B, leaving A, C, D.
    // Step 2 reorders these to C, A, D, and a persistent index on A moves from row 0 to row 1.
    // Step 3 inserts E at row 1. The views see a consistent list after each step.
    const std::vector<Row> results = wantedRows(allResults);
    // Rows are named by kind and id: a feed and a folder never share an id, nor a view either.
    QSet<QUuid> wanted;
    for (const Row& row : results) {
        wanted.insert(row.id);
    }

    // 1. Remove the rows whose feed is gone, from the bottom up.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (!wanted.contains(m_rows[static_cast<std::size_t>(row)].id)) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            // The flag is cleared before the end signal, because a slot reacting to it may call
            // rowOf.
            m_rowsIndexed = false;
            endRemoveRows();
        }
    }

    // 2. Put the remaining rows in the new order, moving their persistent indexes along.
    // A kept row keeps what the views were told of it: a change in place announced with this
    // one still reaches them through update().
    QHash<QUuid, Shown> kept;
    for (const Row& row : m_rows) {
        kept.insert(row.id, row.shown);
    }
    std::vector<Row> reordered;
    reordered.reserve(m_rows.size());
    for (const Row& row : results) {
        if (const auto told = kept.constFind(row.id); told != kept.cend()) {
            reordered.push_back(row);
            reordered.back().shown = *told;
        }
    }
    // After step 1 both lists hold the same ids, so they can differ only in order. When the order
    // is unchanged, the layout signals and the index mapping are skipped.
    const bool orderChanged = !std::equal(reordered.begin(),
                                          reordered.end(),
                                          m_rows.begin(),
                                          m_rows.end(),
                                          [](const Row& a, const Row& b) { return a.id == b.id; });
    if (orderChanged) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Read only after layoutAboutToBeChanged, since views and selection models may create
        // persistent indexes in response to that signal.
        const QModelIndexList before = persistentIndexList();
        QHash<QUuid, int> newRows;
        for (std::size_t i = 0; i < reordered.size(); ++i) {
            newRows.insert(reordered[i].id, static_cast<int>(i));
        }
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            // m_rows is still in the old order here, which is what the old index refers to; it is
            // replaced only after all indexes are mapped.
            const QUuid id = m_rows[static_cast<std::size_t>(index.row())].id;
            after.append(createIndex(newRows.value(id), index.column()));
        }
        m_rows = std::move(reordered);
        m_rowsIndexed = false;
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        m_rows = std::move(reordered);
        m_rowsIndexed = false;
    }

    // 3. Insert the new rows at their places, each run of neighbours at once (an import of
    // thousands is one insertion, not thousands).
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The kept rows are already in their final relative order, so a mismatch at i means that
        // results[i] is new and belongs exactly here.
        if (i < m_rows.size() && m_rows[i].id == results[i].id) {
            continue;
        }
        std::size_t end = i + 1;
        // The run ends at the first row that was kept. If rows 2 to 4 are new, end stops at 5 and
        // the insertion is announced as 2 to 4, both included.
        while (end < results.size() && !kept.contains(results[end].id)) {
            ++end;
        }
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(i),
                      results.begin() + static_cast<std::ptrdiff_t>(i),
                      results.begin() + static_cast<std::ptrdiff_t>(end));
        m_rowsIndexed = false;
        endInsertRows();
        // The loop's own increment then moves on to end, the first row after the inserted run.
        i = end - 1;
    }

    // Titles, addresses or folders may have changed in place; the rows that stayed repaint.
    if (!m_rows.empty()) {
        // Ids and order are equal at this point, so the row index stays valid. The new Shown
        // values are taken over as well, and the signal for all rows below tells the views of
        // them, which keeps later comparisons in update correct.
        m_rows = results; // the same rows, but take the query's objects should identity differ
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

} // namespace tramlo::ui
