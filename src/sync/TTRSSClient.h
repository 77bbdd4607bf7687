#pragma once

// Speaks a Tiny Tiny RSS server's JSON API: signs in, lists feeds, categories and articles,
// writes read and starred state, subscribes and unsubscribes. Every request is a POST with a JSON
// body to <base>/api/ and carries one constant User-Agent (the server ends a session whose agent
// changes). Knows nothing of the store: it returns plain values.

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace tramlo::sync {

enum class SyncError {
    Network,     // no answer: refused, host not found, timed out
    BadAnswer,   // an HTTP error, an empty body, not the API's JSON
    WrongLogin,  // LOGIN_ERROR
    APIDisabled, // API_DISABLED: the user's "API access" preference is off
    Refused,     // any other error the API names
};

// What a call returned: `content` when `error` is absent, else `errorText`, a sentence for a
// person.
template <typename T>
struct SyncResult
{
    T value{};
    std::optional<SyncError> error;
    QString errorText;

    bool ok() const { return !error.has_value(); }
};

using ServerID = std::int64_t;

struct ServerCategory
{
    ServerID id = 0;
    QString title;
};

struct ServerFeed
{
    ServerID id = 0;
    QString title;
    QString url;
    ServerID categoryID = 0; // 0: uncategorised
};

struct ServerArticle
{
    ServerID id = 0;
    ServerID feedID = 0;
    QString title;
    QString link;
    QString content; // HTML, empty unless asked for
    QString author;
    std::int64_t updated = 0; // seconds since the Unix epoch
    bool isUnread = false;
    bool isMarked = false;
};

// The articles' fields a call reads: ids and state only, or the whole article.
enum class ArticleFields {
    State,
    Full,
};

// Article state fields updateArticle writes.
enum class ArticleField {
    Starred = 0, // the server's "marked"
    Unread = 2,
};

struct TTRSSAccount
{
    QUrl baseURL; // the server's address; "api/" is appended
    QString user;
    QString password;
};

struct TTRSSOptions
{
    int pageSize = 200;      // the server returns at most 200 headlines per request
    int idsPerUpdate = 1000; // article ids in one updateArticle request
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// The server's API address for a base address a person typed: "https://host/tt-rss" and
// "https://host/tt-rss/" both give ".../tt-rss/api/". Invalid when it is not an http(s) address.
QUrl apiAddress(const QString& baseAddress);

// The sentence for a subscribeToFeed answer code; empty for 0 (already subscribed) and 1 (added).
QString subscribeCodeText(int code);

class TTRSSClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTRSSClient)

public:
    TTRSSClient(QNetworkAccessManager& network,
                TTRSSAccount account,
                TTRSSOptions options = {},
                QObject* parent = nullptr);

    const TTRSSAccount& account() const { return m_account; }

    int requestCount() const { return m_requestCount; } // every POST sent, sign-ins included

    // Signs in (again); the later calls do it themselves when the session is missing or expired.
    QCoro::Task<SyncResult<bool>> signIn();

    // A fingerprint of the server's counters (unread and starred per feed and category, and the
    // number of feeds): equal fingerprints mean no article arrived and no state changed.
    QCoro::Task<SyncResult<QByteArray>> counters();

    QCoro::Task<SyncResult<std::vector<ServerCategory>>> categories();
    QCoro::Task<SyncResult<std::vector<ServerFeed>>> feeds();

    // Every article of `feedID` (-4: all, -1: starred) with view mode `viewMode` ("all_articles",
    // "unread") and an id above sinceID, all pages collected before returning.
    QCoro::Task<SyncResult<std::vector<ServerArticle>>>
    headlines(ServerID feedID, QString viewMode, ServerID sinceID, ArticleFields fields);

    // Sets `field` of the articles to `value`, in as many requests as idsPerUpdate needs.
    QCoro::Task<SyncResult<bool>>
    updateArticles(std::vector<ServerID> ids, ArticleField field, bool value);

    // The new feed's server id; the error text is the server's sentence for codes 2 to 5.
    QCoro::Task<SyncResult<ServerID>> subscribe(QString feedURL, ServerID categoryID = 0);
    QCoro::Task<SyncResult<bool>> unsubscribe(ServerID feedID);

private:
    // One API call, signing in first when there is no session and once more when the server says
    // the session ended. `content` of the answer.
    QCoro::Task<SyncResult<QJsonValue>> call(QJsonObject request);
    QCoro::Task<SyncResult<QJsonObject>> post(QJsonObject request);

    QNetworkAccessManager& m_network;
    TTRSSAccount m_account;
    TTRSSOptions m_options;
    QUrl m_apiURL;
    QString m_sessionID;
    int m_requestCount = 0;
};

} // namespace tramlo::sync
