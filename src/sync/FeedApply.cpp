#include "FeedApply.h"

#include "parsing/PostHTML.h"
#include "sync/FeedStatus.h"

namespace tramlo::sync {

namespace {

// The whole post as the store keeps it, beside the post.
model::PostContent contentOf(const parsing::ParsedEntry& entry)
{
    model::PostContent content{.contentHTML = parsing::storedContentHTML(entry.contentHTML),
                               .contentBase = entry.contentBase,
                               .author = entry.author,
                               .enclosures = {}};
    content.enclosures.reserve(entry.enclosures.size());
    for (const parsing::ParsedEnclosure& enclosure : entry.enclosures) {
        content.enclosures.push_back(
            {.url = enclosure.url, .type = enclosure.type, .length = enclosure.length});
    }
    return content;
}

// The posts a source prepared, else prepared now.
std::vector<model::ModelContext::IncomingPost> incomingPosts(const FetchedFeed& fetched)
{
    return fetched.posts ? *fetched.posts : preparedPosts(fetched.document);
}

// What a document says of its feed, beside the posts.
void recordDocument(model::Feed& record, const FetchedFeed& fetched, const QDateTime& now)
{
    const parsing::ParsedFeed& document = fetched.document;
    recordSuccess(
        record, now, entriesLeftOutNote(int(document.entries.size()), document.entriesLeftOut));
    record.httpETag = fetched.etag;
    record.httpLastModified = fetched.lastModified;
    if (!document.homePage.isEmpty()) {
        record.homePage = document.homePage;
    }
    record.iconURL = document.iconURL; // what the document says now, also that it names none
    if (!fetched.movedTo.isEmpty()) {
        record.url = fetched.movedTo;
    }
}

} // namespace

std::vector<model::ModelContext::IncomingPost> preparedPosts(const parsing::ParsedFeed& feed)
{
    std::vector<model::ModelContext::IncomingPost> posts;
    posts.reserve(feed.entries.size());
    for (const parsing::ParsedEntry& entry : feed.entries) {
        model::PostContent content = contentOf(entry);
        QByteArray digest = model::contentDigest(content);
        posts.push_back({.entryKey = entry.entryKey,
                         .title = entry.title,
                         .link = entry.link,
                         .publicationDate = entry.pubDate,
                         .postDescription = entry.description,
                         .content = std::move(content),
                         .contentDigest = std::move(digest)});
    }
    return posts;
}

FeedApply::FeedApply(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FeedApply::flush);
}

FeedApply::~FeedApply()
{
    flush();
}

void FeedApply::setBatchInterval(std::chrono::milliseconds interval)
{
    m_interval = interval;
}

void FeedApply::hold()
{
    ++m_holds;
}

void FeedApply::release()
{
    if (m_holds > 0 && --m_holds == 0) {
        flush();
    }
}

FeedApply::Applied FeedApply::apply(model::ModelContext& context,
                                    const QUuid& feedID,
                                    const FetchedFeed& fetched,
                                    const QDateTime& now)
{
    const model::FeedPtr current = context.feed(feedID);
    if (!current) {
        return {};
    }
    switch (fetched.outcome) {
    case FetchedFeed::Outcome::Failed: {
        const FetchFailure failure = fetched.failure;
        gather(context, feedID, [failure, now](model::Feed& record) {
            recordFailure(record, failure, now);
        });
        return {.succeeded = false, .failure = failure.message};
    }
    case FetchedFeed::Outcome::NotAFeed: {
        // An error page or a login portal must not wipe the feed's posts.
        const QString message = fetched.failure.message;
        gather(context, feedID, [message, now](model::Feed& record) {
            recordFailure(record, message, now);
        });
        return {.succeeded = false, .failure = message};
    }
    case FetchedFeed::Outcome::NotModified: {
        // Unchanged: nothing to read, nothing to write but when it succeeded.
        const QString movedTo = fetched.movedTo;
        gather(context, feedID, [now, movedTo](model::Feed& record) {
            recordSuccess(record, now);
            if (!movedTo.isEmpty()) {
                record.url = movedTo;
            }
        });
        return {.succeeded = true, .failure = {}};
    }
    case FetchedFeed::Outcome::Document:
        break;
    }
    // Gathered status changes join this write, so they reach the file in the same save.
    flush();
    context.mergePosts(feedID, incomingPosts(fetched), !fetched.document.isDamaged);
    context.update(current, [&](model::Feed& record) { recordDocument(record, fetched, now); });
    // Saved by the context's automatic saving: results that end close together share one save.
    return {.succeeded = true, .failure = {}};
}

model::FeedPtr FeedApply::subscribe(model::ModelContext& context,
                                    const QString& address,
                                    const QString& fallbackTitle,
                                    const FetchedFeed& fetched,
                                    const QDateTime& now)
{
    Q_ASSERT(fetched.outcome == FetchedFeed::Outcome::Document);
    // Present even when empty; only a document without a title falls back.
    model::FeedPtr feed =
        model::makeFeed(address, fetched.document.feedTitle.value_or(fallbackTitle));
    context.insert(feed);
    context.update(feed, [&](model::Feed& record) {
        record.homePage = fetched.document.homePage;
        recordDocument(record, fetched, now);
        record.url = address; // already the moved-to address when there was a permanent move
    });
    context.mergePosts(feed->id, incomingPosts(fetched), !fetched.document.isDamaged);
    // Handed to the writer: the window never waits for the commit. A failure stays pending and
    // automatic saving retries it.
    context.saveInBackground();
    return feed;
}

void FeedApply::gather(model::ModelContext& context,
                       const QUuid& feedID,
                       std::function<void(model::Feed&)> change)
{
    if (m_context && m_context != &context) {
        flush(); // one batch belongs to one store
    }
    m_context = &context;
    m_pending.emplace_back(feedID, std::move(change));
    if (!m_timer.isActive()) {
        m_timer.start(m_holds > 0 ? m_interval * 10 : m_interval);
    }
}

void FeedApply::flush()
{
    m_timer.stop();
    auto pending = std::exchange(m_pending, {});
    if (!m_context) {
        return;
    }
    for (auto& [feedID, change] : pending) {
        if (const model::FeedPtr feed = m_context->feed(feedID)) {
            m_context->update(feed, change);
        }
    }
}

} // namespace tramlo::sync
