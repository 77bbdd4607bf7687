#include "FeedListModel.h"

#include "Toolkit.h"

#include "sync/FeedIcons.h"
#include "sync/TerminalText.h"

#include <QDateTime>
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
    , m_rows(query.results())
{
    // (No filter yet, so every feed has its row.)
    connect(&query, &model::LiveQueryBase::resultsChanged, this, [this] {
        if (m_query) {
            follow(m_query->results());
        }
    });
    connect(&query, &model::LiveQueryBase::recordsUpdated, this, &FeedListModel::update);
}

void FeedListModel::indexRows() const
{
    m_rowsIndexed = true;
    m_rowOf.clear();
    m_rowOf.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        m_rowOf.insert(m_rows[row]->id, static_cast<int>(row));
    }
}

// Feeds changed in place (a refresh's status, an address): only their rows repaint. Under a
// filter a changed address may change what is listed.
void FeedListModel::update(const QList<int>& positions)
{
    if (!m_query) {
        return;
    }
    if (isFiltering()) {
        follow(m_query->results());
        return;
    }
    const auto& results = m_query->results();
    for (const int position : positions) {
        if (position < 0 || position >= static_cast<int>(results.size())) {
            continue;
        }
        if (const int row = rowOf(results[static_cast<std::size_t>(position)]->id); row >= 0) {
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

FeedListModel::~FeedListModel() = default;

int FeedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FeedListModel::data(const QModelIndex& index, int role) const
{
    const model::FeedPtr feed = feedAt(index.row());
    if (!index.isValid() || !feed) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return sync::withoutPasswords(feed->title); // an untitled feed's title is its address
    case URLRole:
        return feed->url;
    case ShownAddressRole:
        return shownAddress(*feed);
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
        QString spoken = tr("%1, %2").arg(
            isolatedTitle(boundedTitle(sync::withoutPasswords(feed->title))), shownAddress(*feed));
        if (const int unread = m_unread.value(feed->id); unread > 0) {
            spoken += tr(", %1 unread").arg(unread);
        }
        return spoken;
    }
    case FeedIDRole:
        return feed->id;
    case Qt::DecorationRole: {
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

void FeedListModel::setIcons(sync::FeedIcons* icons)
{
    if (m_icons) {
        disconnect(m_icons, nullptr, this, nullptr);
    }
    m_icons = icons;
    m_iconCache.clear();
    if (icons) {
        connect(icons, &sync::FeedIcons::iconChanged, this, [this](const QUuid& feedID) {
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
    // One announcement for the span of rows that changed: at start every row does.
    int first = -1;
    int last = -1;
    for (int row = 0; row < rowCount(); ++row) {
        const QUuid id = m_rows[static_cast<std::size_t>(row)]->id;
        if (before.value(id) != m_unread.value(id)) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    if (first >= 0) {
        Q_EMIT dataChanged(index(first), index(last), {UnreadCountRole, Qt::AccessibleTextRole});
    }
}

int FeedListModel::totalUnread() const
{
    // Every stored feed counts, also those the filter hides; a count of a feed no longer
    // stored is gone from the store's next counts.
    int total = 0;
    for (const int count : m_unread) {
        total += count;
    }
    return total;
}

void FeedListModel::setRefreshState(std::function<bool(const QUuid&)> isRefreshing)
{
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

model::FeedPtr FeedListModel::feedAt(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    return m_rows[static_cast<std::size_t>(row)];
}

int FeedListModel::rowOf(const QUuid& feedID) const
{
    if (!m_rowsIndexed) {
        indexRows();
    }
    return m_rowOf.value(feedID, -1);
}

// A reset would drop the selection and the current row on every refresh; instead rows that stay
// are moved (with their persistent indexes), and only rows that come or go are inserted or removed.
void FeedListModel::setFilterText(const QString& text)
{
    const QString key = searchKey(text.trimmed());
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
    return m_filterKey.isEmpty() || searchKey(boundedTitle(feed->title)).contains(m_filterKey) ||
           searchKey(shownAddress(*feed)).contains(m_filterKey);
}

bool FeedListModel::isHiddenByFilter(const QUuid& feedID) const
{
    if (!m_query || m_filterKey.isEmpty() || rowOf(feedID) >= 0) {
        return false;
    }
    const auto& all = m_query->results();
    return std::any_of(
        all.begin(), all.end(), [&](const model::FeedPtr& feed) { return feed->id == feedID; });
}

void FeedListModel::follow(const std::vector<model::FeedPtr>& allResults)
{
    std::vector<model::FeedPtr> results;
    results.reserve(allResults.size());
    std::copy_if(allResults.begin(),
                 allResults.end(),
                 std::back_inserter(results),
                 [this](const model::FeedPtr& feed) { return passes(feed); });

    QSet<QUuid> wanted;
    for (const model::FeedPtr& feed : results) {
        wanted.insert(feed->id);
    }

    // 1. Remove the rows whose feed is gone, from the bottom up.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (!wanted.contains(m_rows[static_cast<std::size_t>(row)]->id)) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            m_rowsIndexed = false;
            endRemoveRows();
        }
    }

    // 2. Put the remaining rows in the new order, moving their persistent indexes along.
    QSet<QUuid> kept;
    for (const model::FeedPtr& feed : m_rows) {
        kept.insert(feed->id);
    }
    std::vector<model::FeedPtr> reordered;
    reordered.reserve(m_rows.size());
    for (const model::FeedPtr& feed : results) {
        if (kept.contains(feed->id)) {
            reordered.push_back(feed);
        }
    }
    const bool orderChanged = !std::equal(
        reordered.begin(),
        reordered.end(),
        m_rows.begin(),
        m_rows.end(),
        [](const model::FeedPtr& a, const model::FeedPtr& b) { return a->id == b->id; });
    if (orderChanged) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            const QUuid id = m_rows[static_cast<std::size_t>(index.row())]->id;
            const auto found =
                std::find_if(reordered.begin(), reordered.end(), [&](const model::FeedPtr& feed) {
                    return feed->id == id;
                });
            after.append(createIndex(static_cast<int>(found - reordered.begin()), index.column()));
        }
        m_rows = std::move(reordered);
        m_rowsIndexed = false;
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        m_rows = std::move(reordered);
        m_rowsIndexed = false;
    }

    // 3. Insert the new feeds at their places.
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i < m_rows.size() && m_rows[i]->id == results[i]->id) {
            continue;
        }
        const int row = static_cast<int>(i);
        beginInsertRows({}, row, row);
        m_rows.insert(m_rows.begin() + row, results[i]);
        m_rowsIndexed = false;
        endInsertRows();
    }

    // Titles or addresses may have changed in place; the rows that stayed repaint.
    if (!m_rows.empty()) {
        m_rows = results; // the same records, but take the query's objects should identity differ
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

} // namespace tramlo::ui
