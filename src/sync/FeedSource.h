#pragma once

// Where feeds come from, apart from where they go. A feed source fetches one feed and reads it
// into a FetchedFeed: plain values only (the outcome, the parsed document, the validators, a
// permanent move, the server's wait). A source never touches the store: FeedApply
// (sync/FeedApply.h) is the one code that writes a FetchedFeed into it, for refresh, subscribe
// and import alike.
//
// Adding a kind of source (a sync server, say) is one new class:
//   1. Derive from FeedSource. requestFor() says whether the source serves a stored feed and with
//      what (its own feed id may travel in FeedRequest::remoteID); fetch() asks for the feed and
//      fills a FetchedFeed. Entries carry the source's own ids as ParsedEntry::entryKey: a post
//      keeps its identity (and read state) across refreshes by that key. NotModified when
//      nothing changed; Failed with a message fit for a person otherwise.
//   2. Register it with RSSManager::addSource(): the manager asks the sources added, the last
//      first, and falls back to the HTTP one (HTTPFeedSource). Refreshes, passes, progress and
//      the status fields then work for its feeds as for any other.

#include "model/Feed.h"
#include "model/ModelContext.h"
#include "parsing/ParsedFeed.h"
#include "sync/Downloader.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tramlo::sync {

// What a source is asked for: one feed, with what the store remembers of its last answer.
struct FeedRequest
{
    QUrl url{};              // the feed's address (for a sync server: the server's)
    QString remoteID{};      // a source's own name for the feed; empty for plain HTTP
    QString etag{};          // validators the last answer gave; empty: none
    QString lastModified{};  //
    quint64 cancelGroup = 0; // RefreshQueue::cancel(group) ends it; 0: no group
};

// Why a fetch failed, as the status fields record it.
struct FetchFailure
{
    std::optional<DownloadError> error{};  // absent: the answer arrived but was no feed
    QString message{};                     // fit for a person
    int httpStatus = 0;                    // of the last answer; 0 when none
    std::optional<QDateTime> retryAfter{}; // the server named when to ask again (UTC, uncapped)
};

struct FetchedFeed
{
    enum class Outcome {
        Document,    // a feed was read: document holds it
        NotModified, // the stored posts are current; nothing was read
        NotAFeed,    // an answer that is no feed (an error page, a web page naming feeds)
        Failed,      // no usable answer: failure says why
    };

    Outcome outcome = Outcome::Failed;
    parsing::ParsedFeed document{}; // Document only
    // Document: its entries as the store takes them, when the source prepared them off the GUI
    // thread (preparedPosts(), sync/FeedApply.h); absent: the apply step prepares them.
    std::optional<std::vector<model::ModelContext::IncomingPost>> posts{};
    std::vector<QUrl> feedLinks{}; // NotAFeed: the web addresses of feeds the page names
    QString etag{};                // validators to send next time; empty when none
    QString lastModified{};
    QUrl finalURL{};        // where the answer came from, after redirects
    QString movedTo{};      // every redirect was permanent: the address to keep; else empty
    FetchFailure failure{}; // Failed (and NotAFeed: the message)

    bool wasCancelled() const { return failure.error == DownloadError::Cancelled; }
};

class FeedSource
{
public:
    FeedSource() = default;
    virtual ~FeedSource() = default;
    Q_DISABLE_COPY_MOVE(FeedSource)

    // The request for a stored feed, or nothing when this source does not serve it.
    virtual std::optional<FeedRequest> requestFor(const model::Feed& feed) const = 0;
    // Fetches and reads; never touches the store. Runs on the GUI thread and may suspend.
    virtual QCoro::Task<FetchedFeed> fetch(FeedRequest request) = 0;
};

} // namespace tramlo::sync
