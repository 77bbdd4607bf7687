#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests and benchmarks; runs on the caller's event loop.
//
// Usage:
//     LoopbackHttpServer server;                                  // listens on 127.0.0.1:<free>
//     server.route("/feed.xml", {.body = feedBytes, .headers = {{"Content-Type", "text/xml"}}});
//     server.route("/gone", {.status = 503});
//     server.route("/slow", {.body = bytes, .delay = 300ms});    // headers after 300 ms
//     server.route("/trickle", {.body = bytes, .chunkSize = 10, .chunkInterval = 50ms});
//     server.route("/hang", {.neverAnswer = true});              // accepts, never replies
//     server.route("/gate", {.body = bytes, .held = true});      // parked until release()
//     server.release("/gate");                                   // ... now answered
//     server.route("/cached", {.body = bytes, .etag = "\"v1\""}); // If-None-Match -> 304
//     server.route("/dated", {.body = bytes, .lastModified = "Tue, 10 Jun 2025 04:00:00 GMT"});
//     server.route("/zipped", {.body = bytes, .gzip = true});    // when the client accepts gzip
//     server.route("/flood", {.endless = true});                 // a body that never ends
//     server.redirect("/old", "/feed.xml");                      // 302 with Location
//     server.route("/count", [](const LoopbackHttpServer::Request& r) { return ...; });
//     QUrl url = server.url("/feed.xml");
//     ... server.hits("/feed.xml") == 1, server.lastRequest("/feed.xml").headers["user-agent"]
//
// Fields of Response must be given in declaration order. An unknown path answers 404. The event
// loop must turn for anything to happen (QCoro::waitFor, QTRY_*, QSignalSpy::wait). Connections are
// kept alive; requests on one connection are answered in order.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QTcpSocket;

namespace tramlo::test {

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoopbackHttpServer)

public:
    struct Response
    {
        int status = 200;
        QByteArray body{};
        QList<std::pair<QByteArray, QByteArray>> headers{}; // sent as given, after the status line
        QByteArray etag{};                  // e.g. "\"v1\"": sent as ETag; a matching If-None-Match
                                            // gets 304 without a body
        bool gzip = false;                  // gzip the body when the request accepts it
        std::chrono::milliseconds delay{0}; // wait before the status line
        qsizetype chunkSize = 0;            // > 0: send the body in pieces of this size
        std::chrono::milliseconds chunkInterval{0}; // ... one piece per interval
        bool neverAnswer = false;                   // read the request, then stay silent
        bool held = false; // wait until release(): lets a test order overlapping downloads
        bool omitContentLength = false; // end the body by closing the connection
        QByteArray lastModified{}; // sent as Last-Modified; a matching If-Modified-Since gets 304
        QByteArray reason{};       // sent as the reason phrase in place of the standard one
        bool chunked = false;      // Transfer-Encoding: chunked (pieces of chunkSize, or one)
        bool endless = false; // after the body, more and more bytes for as long as the client reads
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;                       // without the query
        QByteArray target;                     // as sent, with the query
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    void route(const QByteArray& path, Response response);
    void route(const QByteArray& path, Handler handler);
    // Answers `from` with `status` and a Location of `to` (a path here, or an absolute URL).
    void redirect(const QByteArray& from, const QByteArray& to, int status = 302);

    QUrl url(const QByteArray& path) const; // http://127.0.0.1:<port><path>
    quint16 port() const;

    int hits(const QByteArray& path) const; // requests that reached this path
    int totalHits() const;
    Request lastRequest(const QByteArray& path) const;

    // Requests parked by a held response, and sending their answers (path empty: all of them).
    int heldCount(const QByteArray& path = {}) const;
    void release(const QByteArray& path = {});

    // Sockets that are open right now (a client that gave up has closed its own).
    int openConnections() const;
    // Requests received and not yet fully answered: now, and the most there ever were at once.
    int answering() const;

    int peakAnswering() const { return m_peakAnswering; }

    static QByteArray gzipped(const QByteArray& data);
    static QByteArray reasonPhrase(int status);

private:
    struct Connection;

    void accept();
    void readFrom(Connection& connection);
    void answer(Connection& connection, const Request& request);
    void sendBody(const QPointer<QTcpSocket>& socket,
                  QByteArray body,
                  qsizetype chunkSize,
                  std::chrono::milliseconds interval,
                  bool closeAfter);
    void finishResponse(QTcpSocket* socket, bool closeAfter);
    void sendEndless(const QPointer<QTcpSocket>& socket, bool chunked);

    QTcpServer m_server;
    std::map<QByteArray, Handler> m_routes;
    QHash<QByteArray, int> m_hits;
    QHash<QByteArray, Request> m_lastRequests;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
    QList<std::pair<QByteArray, std::function<void()>>> m_held;
    int m_peakAnswering = 0;
};

} // namespace tramlo::test

// Responses go into QtTest data tables as they are.
Q_DECLARE_METATYPE(tramlo::test::LoopbackHttpServer::Response)
