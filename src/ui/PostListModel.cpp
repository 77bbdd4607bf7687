#include "PostListModel.h"

#include "ui/PostRowView.h"
#include "ui/Toolkit.h"

#include <algorithm>

namespace tramlo::ui {

PostListModel::PostListModel(model::PostQuery& query, QObject* parent)
    : QAbstractListModel(parent)
    , m_query(query)
    , m_all(query.results())
    , m_posts(m_all)
{
    connect(&m_query, &model::LiveQueryBase::resultsChanged, this, &PostListModel::reload);
    connect(&m_query, &model::LiveQueryBase::recordsUpdated, this, &PostListModel::update);
}

// Posts changed in place (a read flag, a refreshed text): only their rows repaint, and the cards
// and the scroll position stay. Under a search a changed text may change what matches.
void PostListModel::update(const QList<int>& positions)
{
    m_postsByDayCounted = false; // a refreshed post may have another date
    if (isSearching()) {
        reload();
        return;
    }
    int first = -1;
    int last = -1;
    const auto flush = [&] {
        if (first >= 0) {
            Q_EMIT dataChanged(index(first), index(last));
        }
    };
    for (const int position : positions) {
        if (position >= rowCount()) {
            break;
        }
        if (first >= 0 && position == last + 1) {
            last = position;
            continue;
        }
        flush();
        first = last = position;
    }
    flush();
}

PostListModel::~PostListModel() = default;

int PostListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_posts.size());
}

QVariant PostListModel::data(const QModelIndex& index, int role) const
{
    const model::PostPtr shown = index.isValid() ? post(index.row()) : nullptr;
    if (!shown) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return boundedTitle(shown->title);
    case Qt::AccessibleDescriptionRole:
        return PostRowView::accessibleSummary(
            *shown, feedTitle(*shown), sharesDayWithAnother(*shown));
    default:
        return {};
    }
}

model::PostPtr PostListModel::post(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    return m_posts[static_cast<std::size_t>(row)];
}

int PostListModel::rowOf(const model::PostPtr& post) const
{
    const auto found = std::find(m_posts.begin(), m_posts.end(), post);
    return found == m_posts.end() ? -1 : static_cast<int>(found - m_posts.begin());
}

void PostListModel::setFeedTitles(FeedTitles titles)
{
    m_feedTitles = std::move(titles);
}

QString PostListModel::feedTitle(const model::Post& post) const
{
    return m_feedTitles ? m_feedTitles(post.feedID) : QString();
}

void PostListModel::setSearchText(const QString& text)
{
    const QString key = searchKey(text.trimmed());
    m_searchText = text;
    if (key == m_searchKey) {
        return;
    }
    m_searchKey = key;
    beginResetModel();
    narrow();
    endResetModel();
}

void PostListModel::reload()
{
    const std::vector<model::PostPtr>& results = m_query.results();
    m_postsByDayCounted = false;
    if (results == m_all && !isSearching()) {
        // The same records in the same order, one of them changed in place (read state, a
        // refreshed text): the rows stay, with the current card and the scroll position.
        if (!m_posts.empty()) {
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        }
        return;
    }
    // Posts came, went or moved: the rows are rebuilt rather than matched up.
    Q_EMIT postsReloaded();
    beginResetModel();
    m_all = results;
    m_keys.clear();
    narrow();
    endResetModel();
}

void PostListModel::narrow()
{
    m_postsByDayCounted = false;
    if (m_searchKey.isEmpty()) {
        m_posts = m_all;
        return;
    }
    if (m_keys.size() != m_all.size()) {
        // Folded once per post, so each keystroke is a plain substring test.
        m_keys.clear();
        m_keys.reserve(m_all.size());
        for (const model::PostPtr& post : m_all) {
            QString text = boundedTitle(post->title);
            if (post->postDescription) {
                text += QLatin1Char('\n') + *post->postDescription;
            }
            m_keys.push_back(searchKey(text));
        }
    }
    m_posts.clear();
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        if (m_keys[i].contains(m_searchKey)) {
            m_posts.push_back(m_all[i]);
        }
    }
}

bool PostListModel::sharesDayWithAnother(const model::Post& post) const
{
    if (!post.publicationDate) {
        return false;
    }
    const auto dayOf = [](const QDateTime& date) {
        return date.toLocalTime().date().toJulianDay();
    };
    if (!m_postsByDayCounted) {
        m_postsByDay.clear();
        for (const model::PostPtr& shown : m_posts) {
            if (shown->publicationDate) {
                ++m_postsByDay[dayOf(*shown->publicationDate)];
            }
        }
        m_postsByDayCounted = true;
    }
    return m_postsByDay.value(dayOf(*post.publicationDate)) > 1;
}

} // namespace tramlo::ui
