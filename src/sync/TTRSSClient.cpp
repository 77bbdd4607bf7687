#include "TTRSSClient.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace tramlo::sync {

Q_LOGGING_CATEGORY(logClient, "tramlo.sync.TTRSSClient")

namespace {

// Constant for the life of the program: the server ties a session to the agent that opened it.
const QByteArray userAgent = QByteArrayLiteral("Tramlo Feed/" TRAMLO_VERSION);

template <typename T>
SyncResult<T> failed(SyncError error, QString text)
{
    SyncResult<T> result;
    result.error = error;
    result.errorText = std::move(text);
    return result;
}

template <typename T, typename U>
SyncResult<T> failedLike(const SyncResult<U>& other)
{
    return failed<T>(*other.error, other.errorText);
}

QString errorSentence(const QString& code)
{
    if (code == u"LOGIN_ERROR") {
        return QStringLiteral("Wrong user name or password.");
    }
    if (code == u"API_DISABLED") {
        return QStringLiteral(
            "The server doesn't allow apps to connect: turn on its API in its preferences.");
    }
    if (code == u"NOT_LOGGED_IN") {
        return QStringLiteral("The server ended the session and refused to start a new one.");
    }
    return QStringLiteral("The sync server refused the request (%1).").arg(code);
}

SyncError errorKind(const QString& code)
{
    if (code == u"LOGIN_ERROR") {
        return SyncError::WrongLogin;
    }
    if (code == u"API_DISABLED") {
        return SyncError::APIDisabled;
    }
    return SyncError::Refused;
}

// Ids arrive as numbers, and from some servers as strings.
ServerID idOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString().toLongLong();
    }
    return static_cast<ServerID>(value.toDouble());
}

ServerArticle articleOf(const QJsonObject& object)
{
    ServerArticle article;
    article.id = idOf(object.value(u"id"));
    article.feedID = idOf(object.value(u"feed_id"));
    article.title = object.value(u"title").toString();
    article.link = object.value(u"link").toString();
    article.content = object.value(u"content").toString();
    article.author = object.value(u"author").toString();
    article.updated = static_cast<std::int64_t>(object.value(u"updated").toDouble());
    article.isUnread = object.value(u"unread").toBool();
    article.isMarked = object.value(u"marked").toBool();
    return article;
}

} // namespace

QUrl apiAddress(const QString& baseAddress)
{
    QUrl url = QUrl::fromUserInput(baseAddress.trimmed());
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty()) {
        return {};
    }
    QString path = url.path();
    if (path.endsWith(u"/api/")) {
        return url;
    }
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    url.setPath(path + u"api/"_qs);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString subscribeCodeText(int code)
{
    switch (code) {
    case 0:
    case 1:
        return {};
    case 2:
        return QStringLiteral("The server says that is not a valid feed address.");
    case 3:
        return QStringLiteral("The server found no feed at that address.");
    case 4:
        return QStringLiteral(
            "The server found several feeds at that address: subscribe to one of them by its own "
            "address.");
    case 5:
        return QStringLiteral("The server couldn't download that address.");
    default:
        return QStringLiteral("The server couldn't subscribe to that address (code %1).").arg(code);
    }
}

TTRSSClient::TTRSSClient(QNetworkAccessManager& network,
                         TTRSSAccount account,
                         TTRSSOptions options,
                         QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_account(std::move(account))
    , m_options(options)
    , m_apiURL(apiAddress(m_account.baseURL.toString()))
{}

QCoro::Task<SyncResult<QJsonObject>> TTRSSClient::post(QJsonObject request)
{
    if (!m_apiURL.isValid()) {
        co_return failed<QJsonObject>(SyncError::Network,
                                      QStringLiteral("The sync server's address is not valid."));
    }
    QNetworkRequest networkRequest(m_apiURL);
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                             QByteArrayLiteral("application/json"));
    networkRequest.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    // A POST is never repeated at another address: the body may carry the password.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    ++m_requestCount;
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_network.post(networkRequest, body), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        qCInfo(logClient) << "no answer from the sync server:" << reply->errorString();
        co_return failed<QJsonObject>(
            SyncError::Network,
            QStringLiteral("Can't reach the sync server (%1).").arg(reply->errorString()));
    }
    const QByteArray answer = reply->readAll();
    if (status != 200) {
        // The server answers a request it cannot handle with an empty 500.
        co_return failed<QJsonObject>(SyncError::BadAnswer,
                                      QStringLiteral("The sync server answered HTTP %1 to \"%2\".")
                                          .arg(status)
                                          .arg(request.value(u"op").toString()));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        co_return failed<QJsonObject>(
            SyncError::BadAnswer,
            QStringLiteral("The sync server's answer to \"%1\" is not the API's: is the address "
                           "that of a Tiny Tiny RSS server?")
                .arg(request.value(u"op").toString()));
    }
    SyncResult<QJsonObject> result;
    result.value = document.object();
    co_return result;
}

QCoro::Task<SyncResult<bool>> TTRSSClient::signIn()
{
    QJsonObject request{{u"op"_qs, u"login"_qs},
                        {u"user"_qs, m_account.user},
                        {u"password"_qs, m_account.password}};
    const SyncResult<QJsonObject> answer = co_await post(std::move(request));
    if (!answer.ok()) {
        co_return failedLike<bool>(answer);
    }
    const QJsonObject content = answer.value.value(u"content").toObject();
    if (answer.value.value(u"status").toInt() != 0) {
        const QString code = content.value(u"error").toString();
        co_return failed<bool>(errorKind(code), errorSentence(code));
    }
    m_sessionID = content.value(u"session_id").toString();
    if (m_sessionID.isEmpty()) {
        co_return failed<bool>(SyncError::BadAnswer,
                               QStringLiteral("The sync server signed in without a session."));
    }
    SyncResult<bool> result;
    result.value = true;
    co_return result;
}

QCoro::Task<SyncResult<QJsonValue>> TTRSSClient::call(QJsonObject request)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_sessionID.isEmpty()) {
            const SyncResult<bool> signedIn = co_await signIn();
            if (!signedIn.ok()) {
                co_return failedLike<QJsonValue>(signedIn);
            }
        }
        QJsonObject withSession = request;
        withSession.insert(u"sid"_qs, m_sessionID);
        const SyncResult<QJsonObject> answer = co_await post(std::move(withSession));
        if (!answer.ok()) {
            co_return failedLike<QJsonValue>(answer);
        }
        const QJsonValue content = answer.value.value(u"content");
        if (answer.value.value(u"status").toInt() == 0) {
            SyncResult<QJsonValue> result;
            result.value = content;
            co_return result;
        }
        const QString code = content.toObject().value(u"error").toString();
        if (code == u"NOT_LOGGED_IN" && attempt == 0) {
            qCInfo(logClient) << "the sync server ended the session; signing in again";
            m_sessionID.clear();
            continue;
        }
        co_return failed<QJsonValue>(errorKind(code), errorSentence(code));
    }
    co_return failed<QJsonValue>(SyncError::Refused, errorSentence(u"NOT_LOGGED_IN"_qs));
}

QCoro::Task<SyncResult<QByteArray>> TTRSSClient::counters()
{
    QJsonObject request{{u"op"_qs, u"getCounters"_qs}, {u"output_mode"_qs, u"flc"_qs}};
    const SyncResult<QJsonValue> answer = co_await call(std::move(request));
    if (!answer.ok()) {
        co_return failedLike<QByteArray>(answer);
    }
    // Each counter without its "updated" clock, which moves at every fetch of the feed even when
    // nothing arrived; sorted, so the server's order does not matter.
    std::set<QByteArray> lines;
    for (const QJsonValue& value : answer.value.toArray()) {
        QJsonObject counter = value.toObject();
        counter.remove(u"updated"_qs);
        lines.insert(QJsonDocument(counter).toJson(QJsonDocument::Compact));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray& line : lines) {
        hash.addData(line);
        hash.addData("\n");
    }
    SyncResult<QByteArray> result;
    result.value = hash.result().toHex();
    co_return result;
}

QCoro::Task<SyncResult<std::vector<ServerCategory>>> TTRSSClient::categories()
{
    QJsonObject request{{u"op"_qs, u"getCategories"_qs}};
    const SyncResult<QJsonValue> answer = co_await call(std::move(request));
    if (!answer.ok()) {
        co_return failedLike<std::vector<ServerCategory>>(answer);
    }
    SyncResult<std::vector<ServerCategory>> result;
    for (const QJsonValue& value : answer.value.toArray()) {
        const QJsonObject object = value.toObject();
        const ServerID id = idOf(object.value(u"id"));
        if (id >
            0) { // the special categories (uncategorised, virtual feeds, labels) are not folders
            result.value.push_back({id, object.value(u"title").toString()});
        }
    }
    co_return result;
}

QCoro::Task<SyncResult<std::vector<ServerFeed>>> TTRSSClient::feeds()
{
    // -3: every feed, whatever its category.
    QJsonObject request{{u"op"_qs, u"getFeeds"_qs}, {u"cat_id"_qs, -3}};
    const SyncResult<QJsonValue> answer = co_await call(std::move(request));
    if (!answer.ok()) {
        co_return failedLike<std::vector<ServerFeed>>(answer);
    }
    SyncResult<std::vector<ServerFeed>> result;
    for (const QJsonValue& value : answer.value.toArray()) {
        const QJsonObject object = value.toObject();
        const ServerID id = idOf(object.value(u"id"));
        if (id > 0) { // virtual feeds have negative ids
            result.value.push_back({id,
                                    object.value(u"title").toString(),
                                    object.value(u"feed_url").toString(),
                                    idOf(object.value(u"cat_id"))});
        }
    }
    co_return result;
}

QCoro::Task<SyncResult<std::vector<ServerArticle>>>
TTRSSClient::headlines(ServerID feedID, QString viewMode, ServerID sinceID, ArticleFields fields)
{
    SyncResult<std::vector<ServerArticle>> result;
    std::set<ServerID> seen;
    // Oldest first, so an article arriving while the pages are read lands on a later page rather
    // than pushing one already read down onto the next.
    for (int skip = 0;; skip += m_options.pageSize) {
        QJsonObject request{{u"op"_qs, u"getHeadlines"_qs},
                            {u"feed_id"_qs, static_cast<double>(feedID)},
                            {u"view_mode"_qs, viewMode},
                            {u"limit"_qs, m_options.pageSize},
                            {u"skip"_qs, skip},
                            {u"order_by"_qs, u"date_reverse"_qs},
                            {u"show_content"_qs, fields == ArticleFields::Full},
                            {u"show_excerpt"_qs, false}};
        if (sinceID > 0) {
            request.insert(u"since_id"_qs, static_cast<double>(sinceID));
        }
        const SyncResult<QJsonValue> answer = co_await call(std::move(request));
        if (!answer.ok()) {
            co_return failedLike<std::vector<ServerArticle>>(answer);
        }
        if (!answer.value.isArray()) {
            co_return failed<std::vector<ServerArticle>>(
                SyncError::BadAnswer,
                QStringLiteral("The sync server's list of articles is not a list."));
        }
        const QJsonArray page = answer.value.toArray();
        for (const QJsonValue& value : page) {
            ServerArticle article = articleOf(value.toObject());
            if (article.id > 0 && seen.insert(article.id).second) {
                result.value.push_back(std::move(article));
            }
        }
        if (page.size() < m_options.pageSize) {
            break;
        }
    }
    co_return result;
}

QCoro::Task<SyncResult<bool>>
TTRSSClient::updateArticles(std::vector<ServerID> ids, ArticleField field, bool value)
{
    SyncResult<bool> result;
    result.value = true;
    const auto batch = static_cast<std::size_t>(std::max(1, m_options.idsPerUpdate));
    for (std::size_t start = 0; start < ids.size(); start += batch) {
        QStringList text;
        const std::size_t end = std::min(ids.size(), start + batch);
        for (std::size_t i = start; i < end; ++i) {
            text << QString::number(ids[i]);
        }
        // mode 0 sets the field false, 1 true; unread is "unread", so read is mode 0.
        QJsonObject request{{u"op"_qs, u"updateArticle"_qs},
                            {u"article_ids"_qs, text.join(u',')},
                            {u"mode"_qs, value ? 1 : 0},
                            {u"field"_qs, static_cast<int>(field)}};
        const SyncResult<QJsonValue> answer = co_await call(std::move(request));
        if (!answer.ok()) {
            co_return failedLike<bool>(answer);
        }
    }
    co_return result;
}

QCoro::Task<SyncResult<ServerID>> TTRSSClient::subscribe(QString feedURL, ServerID categoryID)
{
    QJsonObject request{{u"op"_qs, u"subscribeToFeed"_qs},
                        {u"feed_url"_qs, feedURL},
                        {u"category_id"_qs, static_cast<double>(categoryID)}};
    const SyncResult<QJsonValue> answer = co_await call(std::move(request));
    if (!answer.ok()) {
        co_return failedLike<ServerID>(answer);
    }
    const QJsonObject status = answer.value.toObject().value(u"status").toObject();
    const int code = status.value(u"code").toInt(-1);
    if (code != 0 && code != 1) {
        co_return failed<ServerID>(SyncError::Refused, subscribeCodeText(code));
    }
    SyncResult<ServerID> result;
    result.value = idOf(status.value(u"feed_id"));
    co_return result;
}

QCoro::Task<SyncResult<bool>> TTRSSClient::unsubscribe(ServerID feedID)
{
    QJsonObject request{{u"op"_qs, u"unsubscribeFeed"_qs},
                        {u"feed_id"_qs, static_cast<double>(feedID)}};
    const SyncResult<QJsonValue> answer = co_await call(std::move(request));
    if (!answer.ok()) {
        co_return failedLike<bool>(answer);
    }
    SyncResult<bool> result;
    result.value = true;
    co_return result;
}

} // namespace tramlo::sync
