#include "statusserver.h"

#include "log/log.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

class BoundedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Connections the HTTP server has taken are children too until they are deleted.
        if (findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size() > StatusServer::MaxConnections) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        QTimer::singleShot(StatusServer::ConnectionSeconds * 1000, socket, &QTcpSocket::abort);
        // Connected before the HTTP server's own handler, so it sees the bytes first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received = qint64(0)]() mutable {
            received += socket->bytesAvailable();
            if (received > StatusServer::MaxRequestBytes)
                socket->abort();
        });
        addPendingConnection(socket);
    }
};

} // namespace

StatusServer::StatusServer(Log &log, Page metrics, Page status, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_metrics(std::move(metrics))
    , m_status(std::move(status))
{
}

StatusServer::~StatusServer() = default;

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
    auto server = std::make_unique<QHttpServer>();
    server->route(u"/metrics"_s, [this] {
        return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8"_ba, m_metrics());
    });
    server->route(u"/"_s, [this] { return QHttpServerResponse("text/html; charset=utf-8"_ba, m_status()); });
    auto *tcp = new BoundedTcpServer(server.get());
    if (!tcp->listen(host, quint16(number))) {
        m_log.Logger(u"M-> Statuspagina starten mislukt op %1:%2: %3"_s.arg(address, port, tcp->errorString()));
        return;
    }
    server->bind(tcp);
    m_server = std::move(server);
    m_port = tcp->serverPort();
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host.toString() + u']' : host.toString();
    m_log.Logger(u"M-> Statuspagina en metrics op http://%1:%2/"_s.arg(shown).arg(m_port));
}
