/*
 * Serves scripted HTTP answers on a loopback port, driven by Qt's event loop. Bytes from a client
 * gather in its Connection; readFrom() cuts out one request at a time, and answer() counts it,
 * asks the route's handler and builds head and body. The finished answer is sent at once, after a
 * delay, or when release() is called. finishResponse() then frees the connection for its next
 * request, which may already be waiting in the buffer. Nothing here takes a lock, so the maps and
 * counters rely on being used from one thread at a time.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <zlib.h>

namespace tramlo::test {

// State of one client, owned by m_connections under its socket's address. The QPointer turns null
// once the socket is deleted.
struct LoopbackHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    // Bytes received but not yet handled: a request still incomplete, or further ones sent while
    // an answer is due.
    QByteArray buffer;
    bool isAnswering = false; // one request at a time per connection, in order
};

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
    , m_server(this) // a child, so that moveToThread() takes the listening socket along
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    // Loopback only: tests never open a port that another machine can reach.
    const bool listening = m_server.listen(QHostAddress::LocalHost, 0);
    Q_ASSERT_X(listening, "LoopbackHttpServer", "cannot listen on 127.0.0.1");
    // Q_ASSERT_X compiles to nothing in release builds, which would leave the variable unused.
    Q_UNUSED(listening);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
    for (auto& [socket, connection] : m_connections) {
        if (connection->socket) {
            // Must come before abort(), which emits disconnected() at once: the handler set in
            // accept() would erase this entry while the loop stands on it.
            connection->socket->disconnect(this);
            connection->socket->abort();
            delete connection->socket.data();
        }
    }
    m_connections.clear();
}

void LoopbackHttpServer::route(const QByteArray& path, Response response)
{
    // The handler returns a fresh copy for each request, so answer() may change its Response
    // without touching the route.
    route(path, [response = std::move(response)](const Request&) { return response; });
}

void LoopbackHttpServer::route(const QByteArray& path, Handler handler)
{
    // A later route for the same path replaces the earlier one. Requests are matched without their
    // query, so a path with a '?' would never be found.
    m_routes[path] = std::move(handler);
}

void LoopbackHttpServer::redirect(const QByteArray& from, const QByteArray& to, int status)
{
    // A target starting with '/' becomes a full URL on this server; anything else goes into the
    // header as given, so it can name another host or be relative.
    const QByteArray location = to.startsWith('/') ? url(to).toEncoded() : to;
    route(from, Response{.status = status, .headers = {{"Location", location}}});
}

QUrl LoopbackHttpServer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromUtf8(path));
}

// The port the system picked, since the constructor listens on port 0. It is known only after
// listen() has succeeded.
quint16 LoopbackHttpServer::port() const
{
    return m_server.serverPort();
}

int LoopbackHttpServer::hits(const QByteArray& path) const
{
    // A path never asked for gives 0. Requests that ended in 404 or were never answered are
    // counted too.
    return m_hits.value(path);
}

int LoopbackHttpServer::totalHits() const
{
    int total = 0;
    for (const int count : m_hits) {
        total += count;
    }
    return total;
}

LoopbackHttpServer::Request LoopbackHttpServer::lastRequest(const QByteArray& path) const
{
    return m_lastRequests.value(path);
}

int LoopbackHttpServer::heldCount(const QByteArray& path) const
{
    int count = 0;
    for (const auto& [heldPath, send] : m_held) {
        // An empty path counts the held answers of all paths.
        count += path.isEmpty() || heldPath == path ? 1 : 0;
    }
    return count;
}

void LoopbackHttpServer::release(const QByteArray& path)
{
    // The answers are taken out of m_held before one is sent. Sending can lead through
    // finishResponse() and readFrom() to the next request, whose answer may be appended to m_held
    // and would upset the iterator. An answer held that way waits for the next release().
    QList<std::function<void()>> toSend;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (path.isEmpty() || it->first == path) {
            toSend.append(std::move(it->second));
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& send : toSend) {
        send();
    }
}

int LoopbackHttpServer::openConnections() const
{
    int open = 0;
    for (const auto& [socket, connection] : m_connections) {
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState) {
            ++open;
        }
    }
    return open;
}

QByteArray LoopbackHttpServer::gzipped(const QByteArray& data)
{
    z_stream stream{};
    // windowBits 15 + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    // deflateBound() gives the most this stream can produce, so the single deflate() call with
    // Z_FINISH has room to complete without a loop.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    // The cast is needed because next_in is not const by default; deflate() only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound to the bytes really written.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray LoopbackHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void LoopbackHttpServer::accept()
{
    // Several clients may be waiting behind one signal, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // Turns off the gathering of small writes, so that short pieces leave without waiting for
        // an acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Looked up by address rather than captured, because the entry may have been erased in
            // the meantime.
            const auto found = m_connections.find(socket);
            if (found != m_connections.end()) {
                readFrom(*found->second);
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            // Deleted later because the socket is still emitting the signal that runs this
            // handler.
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readFrom(Connection& connection)
{
    if (!connection.socket) {
        return;
    }
    connection.buffer += connection.socket->readAll();
    if (connection.buffer.startsWith('\x16')) {
        // A TLS handshake on this plain port: answer as a plain web server does, then close.
        connection.socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        connection.socket->disconnectFromHost();
        return;
    }
    // Goes round once for each complete request in the buffer. It stops at an incomplete one, or
    // while an answer is due; an answer sent at once may have cleared the flag by the time
    // answer() returns.
    while (!connection.isAnswering) {
        // For "GET /a HTTP/1.1", "Host: x" and an empty line this is 24, and the 4 bytes of the
        // separator make the head 28 bytes long.
        const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes below.
        const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        // "/feed?page=2" is routed and counted as "/feed", while target keeps the query.
        const qsizetype query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                // Names are stored in lower case, so answer() finds "if-none-match" however the
                // client wrote it.
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
            }
        }
        const qsizetype bodyLength = request.headers.value("content-length", "0").toLongLong();
        // Nothing has been removed yet, so the next readyRead parses the same head again with more
        // of the body behind it.
        if (connection.buffer.size() < headEnd + 4 + bodyLength) {
            return; // the request body is still on its way
        }
        connection.buffer.remove(0, headEnd + 4 + bodyLength);
        // Set before answer(), which may finish at once and clear it again through
        // finishResponse(); set afterwards, it would block the connection for good. answer() also
        // relies on it when it counts the busy connections.
        connection.isAnswering = true;
        answer(connection, request);
    }
}

void LoopbackHttpServer::answer(Connection& connection, const Request& request)
{
    // Recorded before the route is looked up, so unknown paths and requests left unanswered show
    // up as well.
    ++m_hits[request.path];
    m_lastRequests.insert(request.path, request);
    m_peakAnswering = std::max(m_peakAnswering, answering());

    const auto found = m_routes.find(request.path);
    Response response = found != m_routes.end() ? found->second(request)
                                                : Response{.status = 404, .body = "not found"};
    // isAnswering stays true, so later requests on this connection only pile up in the buffer.
    if (response.neverAnswer) {
        return;
    }
    // Without a length, or with a body that never ends, only closing the connection can mark the
    // end.
    const bool closeAfter = response.omitContentLength || response.endless ||
                            request.headers.value("connection").toLower() == "close";

    QByteArray body = response.body;
    QByteArray head = "HTTP/1.1 ";
    // The header must equal the tag exactly; a list of tags does not match. Either this or an
    // equal date is enough for a 304.
    const bool etagMatches =
        !response.etag.isEmpty() && request.headers.value("if-none-match") == response.etag;
    const bool dateMatches = !response.lastModified.isEmpty() &&
                             request.headers.value("if-modified-since") == response.lastModified;
    if (etagMatches || dateMatches) {
        response.status = 304;
        body.clear();
    }
    head += QByteArray::number(response.status) + ' ' +
            (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (!response.etag.isEmpty()) {
        head += "ETag: " + response.etag + "\r\n";
    }
    if (!response.lastModified.isEmpty()) {
        head += "Last-Modified: " + response.lastModified + "\r\n";
    }
    // Compression comes before the framing below, because the chunk sizes and Content-Length count
    // the bytes actually sent.
    if (response.gzip && response.status != 304 &&
        request.headers.value("accept-encoding").contains("gzip")) {
        body = gzipped(body);
        head += "Content-Encoding: gzip\r\n";
    }
    if (request.method == "HEAD" || response.status == 304) {
        body.clear();
    }
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
        QByteArray framed;
        // Without a chunk size the whole body is one chunk. For an empty body the step is 0, but
        // then the loop does not run at all.
        const qsizetype piece = response.chunkSize > 0 ? response.chunkSize : body.size();
        for (qsizetype at = 0; at < body.size(); at += piece) {
            const QByteArray part = body.mid(at, piece);
            // Chunk sizes are written in hexadecimal: a part of 26 bytes is announced as "1a".
            framed += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        // The zero-sized chunk ends a chunked body, so an endless one goes without it and
        // sendEndless() adds further chunks.
        body = response.endless ? framed : framed + "0\r\n\r\n";
        // With the size at 0 the whole framed body goes out in one write, so chunkInterval has no
        // effect on a chunked answer.
        if (response.chunkSize > 0 && !response.endless) {
            response.chunkSize = 0; // the framing already cut it
        }
    } else if (!response.omitContentLength && !response.endless) {
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    head += closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";

    // The client may hang up before a delayed or held answer is due, and the pointer is then null.
    // The closure below copies all it needs because it can outlive this call.
    const QPointer<QTcpSocket> socket = connection.socket;
    auto send = [this, socket, head, body, response, closeAfter] {
        if (!socket) {
            return;
        }
        // finishResponse() is not reached on this path, so the connection stays busy until it
        // closes.
        if (response.endless) {
            socket->write(head + body);
            sendEndless(socket, response.chunked);
            return;
        }
        if (response.chunkSize <= 0) {
            // One write: a head and a body sent apart would wait on delayed ACKs.
            socket->write(head + body);
            finishResponse(socket, closeAfter);
            return;
        }
        socket->write(head);
        sendBody(socket, body, response.chunkSize, response.chunkInterval, closeAfter);
    };
    // Holding takes precedence over a delay: a held answer goes out on release() without waiting
    // any further.
    if (response.held) {
        m_held.append({request.path, send});
    } else if (response.delay.count() > 0) {
        // With this as the context, the timer does nothing once the server is destroyed.
        QTimer::singleShot(response.delay, this, send);
    } else {
        send();
    }
}

// Sends one piece and leaves the rest to a timer that calls it again. A body of 10 bytes with
// chunkSize 4 goes out as 4, 4 and 2, with a pause before the second and the third.
void LoopbackHttpServer::sendBody(const QPointer<QTcpSocket>& socket,
                                  QByteArray body,
                                  qsizetype chunkSize,
                                  std::chrono::milliseconds interval,
                                  bool closeAfter)
{
    if (!socket) {
        return;
    }
    if (chunkSize <= 0 || body.size() <= chunkSize) {
        socket->write(body);
        finishResponse(socket, closeAfter);
        return;
    }
    socket->write(body.left(chunkSize));
    // Hands the piece to the system now, so that it does not wait for the event loop and merge
    // with the next one.
    socket->flush();
    QTimer::singleShot(interval,
                       this,
                       [this, socket, rest = body.mid(chunkSize), chunkSize, interval, closeAfter] {
                           sendBody(socket, rest, chunkSize, interval, closeAfter);
                       });
}

void LoopbackHttpServer::sendEndless(const QPointer<QTcpSocket>& socket, bool chunked)
{
    // Keeps a little ahead of the client: a piece more whenever the kernel took the last ones,
    // so the server itself never holds much, however long the client reads.
    constexpr qsizetype pieceSize = 64 * 1024;
    // A chunked piece carries its own size line, "10000" for 65536 bytes, so it can be repeated as
    // it is.
    const QByteArray piece =
        chunked ? QByteArray::number(pieceSize, 16) + "\r\n" + QByteArray(pieceSize, 'x') + "\r\n"
                : QByteArray(pieceSize, 'x');
    auto topUp = [socket, piece] {
        // write() only adds to the socket's buffer, so the loop ends once about four pieces are
        // waiting, some 256 KiB.
        while (socket && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 4 * piece.size()) {
            socket->write(piece);
        }
    };
    // bytesWritten() fires as the system takes data and refills the buffer; the direct call after
    // it starts the cycle.
    connect(socket, &QTcpSocket::bytesWritten, this, topUp);
    topUp();
}

// Counts the requests taken up but not finished, including those held, delayed or never to be
// answered.
int LoopbackHttpServer::answering() const
{
    int count = 0;
    for (const auto& [socket, connection] : m_connections) {
        count += connection->isAnswering ? 1 : 0;
    }
    return count;
}

void LoopbackHttpServer::finishResponse(QTcpSocket* socket, bool closeAfter)
{
    // The entry is gone if the client has disconnected meanwhile, and then there is nothing left
    // to finish.
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) {
        return;
    }
    Connection& connection = *found->second;
    // Must be cleared before readFrom() is called below, whose loop does not start while an answer
    // is due.
    connection.isAnswering = false;
    if (closeAfter) {
        // Unlike abort(), this lets the bytes still waiting go out before the connection closes.
        socket->disconnectFromHost();
        return;
    }
    if (!connection.buffer.isEmpty()) {
        readFrom(connection); // a request that arrived while we were answering
    }
}

} // namespace tramlo::test
