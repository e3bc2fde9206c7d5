#include "statusserver.h"

#include "log/log.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

HttpAnswer failure(int status, const QByteArray &reason)
{
    return HttpAnswer { status, reason, "text/plain; charset=utf-8"_ba, reason + '\n', {}, false };
}

// Where the head ends: after the empty line, with CR LF or, leniently, bare LF line ends.
qsizetype headEnd(const QByteArray &buffer, qsizetype *length)
{
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        *length = crlf;
        return crlf + 4;
    }
    if (lf >= 0) {
        *length = lf;
        return lf + 2;
    }
    return -1;
}

} // namespace

QByteArray HttpAnswer::bytes() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    if (!allow.isEmpty())
        out += "Allow: " + allow + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        out += body;
    return out;
}

StatusServer::StatusServer(Log &log, Page metrics, Page status, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_metrics(std::move(metrics))
    , m_status(std::move(status))
{
}

StatusServer::~StatusServer() = default;

HttpAnswer StatusServer::answer(QByteArrayView head) const
{
    const qsizetype lineEnd = head.indexOf('\n');
    const QByteArray line = (lineEnd < 0 ? head : head.first(lineEnd)).toByteArray().chopped(
        lineEnd > 0 && head[lineEnd - 1] == '\r' ? 1 : 0);
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/"))
        return failure(400, "Bad Request"_ba);
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return failure(505, "HTTP Version Not Supported"_ba);
    const QByteArray &method = parts[0];
    const QByteArray &target = parts[1];
    QByteArray path;
    if (target.startsWith('/')) {
        const qsizetype query = target.indexOf('?');
        path = query < 0 ? target : target.first(query);
    } else {
        // The absolute form a proxy sends.
        const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != "http"_L1 && url.scheme() != "https"_L1))
            return failure(400, "Bad Request"_ba);
        path = url.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
    }
    if (method != "GET" && method != "HEAD") {
        HttpAnswer a = failure(405, "Method Not Allowed"_ba);
        a.allow = "GET, HEAD";
        return a;
    }
    HttpAnswer a;
    if (path == "/metrics")
        a = HttpAnswer { 200, "OK"_ba, "text/plain; version=0.0.4; charset=utf-8"_ba, m_metrics(), {}, false };
    else if (path == "/")
        a = HttpAnswer { 200, "OK"_ba, "text/html; charset=utf-8"_ba, m_status(), {}, false };
    else
        a = failure(404, "Not Found"_ba);
    a.headOnly = method == "HEAD";
    return a;
}

void StatusServer::accept(QTcpSocket *socket)
{
    socket->setParent(this);
    ++m_connections;
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (m_connections > MaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QTimer::singleShot(ConnectionSeconds * 1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer = QByteArray(), answered = false]() mutable {
        if (answered) {
            // A body or a second request: read and dropped, the connection closes after the answer.
            socket->skip(socket->bytesAvailable());
            return;
        }
        buffer += socket->read(MaxRequestBytes + 1 - buffer.size());
        qsizetype length = 0;
        const qsizetype end = headEnd(buffer, &length);
        HttpAnswer reply;
        if (end >= 0)
            reply = answer(QByteArrayView(buffer).first(length));
        else if (buffer.size() > MaxRequestBytes)
            reply = failure(431, "Request Header Fields Too Large"_ba);
        else
            return;
        answered = true;
        buffer = QByteArray();
        socket->write(reply.bytes());
        socket->disconnectFromHost();
        socket->skip(socket->bytesAvailable());
    });
}

void StatusServer::apply(const QString &address, const QString &port)
{
    if (address == m_address && port == m_portText)
        return;
    m_address = address;
    m_portText = port;
    const bool wasOn = m_server != nullptr;
    m_server.reset();
    m_port = 0;
    if (port.trimmed().isEmpty()) {
        if (wasOn)
            m_log.Logger(u"M-> Statuspagina en metrics uitgeschakeld"_s);
        return;
    }
    const QHostAddress host(address.trimmed());
    bool ok = false;
    const uint number = port.trimmed().toUInt(&ok);
    if (host.isNull() || !ok || number == 0 || number > 65535) {
        m_log.Logger(u"M-> Statuspagina starten mislukt: %1:%2 is geen adres met poort"_s.arg(address, port));
        return;
    }
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(host, quint16(number))) {
        m_log.Logger(u"M-> Statuspagina starten mislukt op %1:%2: %3"_s.arg(address, port, server->errorString()));
        return;
    }
    connect(server.get(), &QTcpServer::newConnection, this, [this, tcp = server.get()] {
        while (QTcpSocket *socket = tcp->nextPendingConnection())
            accept(socket);
    });
    m_server = std::move(server);
    m_port = m_server->serverPort();
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host.toString() + u']' : host.toString();
    m_log.Logger(u"M-> Statuspagina en metrics op http://%1:%2/"_s.arg(shown).arg(m_port));
}
