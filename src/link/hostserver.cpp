/*
 * Runs the TCP listener for host connections. Each pending socket goes through accept. accept
 * checks the address against AllowedHosts, wraps the socket in a Connection with a fresh serial,
 * wires its reads to the dispatcher, registers the address with LinkState and writes the banner.
 * disconnected removes the Connection, detaches the signals, logs, notifies, unregisters the
 * address, then deletes the socket and emits connectionEnded. Positions are indices into
 * m_connections, so they shift down when an earlier connection ends.
 */
#include "hostserver.h"

#include "config/settings.h"
#include "inbound.h"
#include "keepalive.h"
#include "linkstate.h"
#include "log/log.h"
#include "notify/statusnotifier.h"
#include "util/ansicodec.h"
#include "util/clock.h"
#include "util/errors.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {

// An IPv4-mapped IPv6 peer is shown in dotted IPv4 form; any other address is unchanged.
QString dottedAddress(const QTcpSocket *socket)
{
    const QHostAddress a = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}

// A socket that is not connected throws KorvanError with the socket's error text, and so does a
// write that takes fewer bytes than were encoded.
void writeText(QTcpSocket *socket, const QString &address, const QString &text)
{
    const QByteArray bytes = AnsiCodec::instance().encode(text);
    if (socket->state() != QAbstractSocket::ConnectedState || socket->write(bytes) != bytes.size())
        throw KorvanError(u"Schrijven naar "_s + address + u" mislukt: "_s + socket->errorString());
}

} // namespace

// A socket forgets its peer once closed; the address is kept for the disconnect steps.
class HostServer::Connection : public HostConnection
{
public:
    // Holds references to the server's counter and its guard member, so a later setWriteGuard also
    // applies to connections already open.
    Connection(QTcpSocket *s, const QString &a, LabelledCounter &sent, const std::function<bool()> &mayWrite)
        : socket(s), m_address(a), m_sent(sent), m_mayWrite(mayWrite)
    {
    }
    QString address() const override { return m_address; }
    void write(const QString &text) override
    {
        // An empty guard allows every write.
        if (m_mayWrite && !m_mayWrite())
            throw KorvanError(u"Niet verzonden naar "_s + m_address + u": deze gateway heeft de lease van het reservepaar "
                                                                      u"niet (meer)"_s);
        writeText(socket, m_address, text);
        // Counted only after the write succeeded.
        m_sent.add(messageTag(text));
    }

    QTcpSocket *const socket;

private:
    const QString m_address;
    LabelledCounter &m_sent;
    const std::function<bool()> &m_mayWrite;
};

HostServer::HostServer(Log &log, LinkState &link, const Settings &settings, StatusNotifier &status,
                       ErrorHandler &errors, InboundDispatcher &dispatcher, const Regional &regional,
                       QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_link(link)
    , m_settings(settings)
    , m_status(status)
    , m_errors(errors)
    , m_dispatcher(dispatcher)
    , m_regional(regional)
    , m_server(new QTcpServer(this))
{
    // Drains every pending socket, since one signal may stand for several connections.
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
}

HostServer::~HostServer()
{
    // The sockets are children of the server; only the signal handlers must not run any more.
    for (const auto &c : m_connections)
        c->socket->disconnect(this);
}

// A second start while listening does nothing and emits no signal. An empty ListenAddress listens
// on any IPv4 address.
void HostServer::start(quint16 port)
{
    if (m_server->isListening())
        return;
    QHostAddress address(QHostAddress::AnyIPv4);
    const QString listenAddress = m_settings.ListenAddress.trimmed();
    if (!listenAddress.isEmpty() && !address.setAddress(listenAddress))
        throw KorvanError(u"Ongeldig luisteradres: "_s + listenAddress);
    if (!m_server->listen(address, port))
        throw KorvanError(u"Ludor Korvan TIM server kan niet luisteren op poort "_s + QString::number(port) + u": "_s
                          + m_server->errorString());
    emit listeningChanged(true);
}

void HostServer::stop()
{
    const bool wasListening = m_server->isListening();
    // disconnected erases the front entry each time, so the loop ends once every connection is
    // gone.
    while (!m_connections.empty())
        disconnected(m_connections.front()->socket);
    m_server->close();
    if (wasListening)
        emit listeningChanged(false);
}

bool HostServer::isListening() const
{
    return m_server->isListening();
}

quint16 HostServer::port() const
{
    return m_server->serverPort();
}

void HostServer::writeTo(int position, const QString &text)
{
    // Position 0 is the oldest connection still open.
    if (position < 0 || size_t(position) >= m_connections.size())
        throw KorvanError(u"Geen open verbinding op positie "_s + QString::number(position));
    m_connections[size_t(position)]->write(text);
}

int HostServer::positionOf(const QString &address) const
{
    // Searches from the end so that, of several connections from one address, the newest wins.
    for (size_t i = m_connections.size(); i-- > 0;)
        if (m_connections[i]->address() == address)
            return int(i);
    return -1;
}

quint64 HostServer::serialAt(int position) const
{
    // at() throws std::out_of_range for a bad position, unlike writeTo, which throws KorvanError.
    return m_connections.at(size_t(position))->serial;
}

const QString &HostServer::receiveBuffer(int position) const
{
    return m_connections.at(size_t(position))->receiveBuffer;
}

bool HostServer::allowed(const QString &address) const
{
    // An empty list allows every host. Entries are separated by commas, blank ones are skipped,
    // and IPv4-mapped peers compare as IPv4.
    const QString list = m_settings.AllowedHosts.trimmed();
    if (list.isEmpty())
        return true;
    const QHostAddress peer(address);
    for (const QString &entry : list.split(u',', Qt::SkipEmptyParts))
        if (QHostAddress(entry.trimmed()).isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

void HostServer::accept(QTcpSocket *socket)
{
    const QString address = dottedAddress(socket);
    // A refused socket never enters m_connections and uses no serial.
    if (!allowed(address)) {
        m_log.Logger(u"M-> Verbinding geweigerd -> "_s + address, Log::Priority::Warning);
        socket->abort();
        socket->deleteLater();
        return;
    }
    enableKeepAlive(*socket);
    Connection *connection = m_connections.emplace_back(std::make_unique<Connection>(socket, address, m_sent, m_mayWrite)).get();
    // Pre-incremented, so the first connection gets serial 1.
    connection->serial = ++m_serials;

    // The raw connection pointer stays valid because disconnected detaches these handlers in the
    // same call that erases the entry.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
        m_errors.guard([&] { m_dispatcher.onRead(*connection, AnsiCodec::instance().decode(socket->readAll())); });
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { disconnected(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, address](QAbstractSocket::SocketError error) {
        // A host closing its side is the ordinary end of a connection, not a fault.
        if (error != QAbstractSocket::RemoteHostClosedError)
            m_errors.report(KorvanError(u"Socket fout "_s + address + u": "_s + socket->errorString()));
    });

    // Client connect
    m_errors.guard([&] { m_link.addConnection(address); });
    // Unlike its neighbours this call is not guarded, so a throw leaves accept early.
    m_link.setHostAddress(address);

    // Accept
    m_errors.guard([&] { m_log.checkpoint(Log::List::View, 200, u"TIM"_s); });
    m_log.Logger(u"M-> Verbinding opgebouwd -> "_s + address);
    m_errors.guard([&] { m_status.SendUDPKorvanDB(u"Ludor Korvan TIM / RAMSERV koppeling actief"_s); });
    // The banner goes through write, so the write guard may refuse it; guard catches the throw.
    m_errors.guard([&] { connection->write(u'[' + m_settings.RamID + u" - "_s + m_regional.machineName + u']'); });

    // A socket that closed before its signals were connected would never say so.
    if (socket->state() != QAbstractSocket::ConnectedState)
        disconnected(socket);
}

void HostServer::disconnected(QTcpSocket *socket)
{
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [socket](const auto &c) { return c->socket == socket; });
    // An unknown socket returns, so a second call for the same socket, from stop or a late signal,
    // does nothing.
    if (it == m_connections.end())
        return;
    const QString address = (*it)->address();
    const quint64 serial = (*it)->serial;
    // Leaves the acceptance list first, so that positions always match `RamConnections`; its
    // receive buffer goes with it.
    m_connections.erase(it);
    // Detached before abort, so abort's own disconnected signal cannot re-enter.
    socket->disconnect(this);

    m_errors.guard([&] { m_log.checkpoint(Log::List::View, 500, u"TIM"_s); });
    m_log.Logger(u"M-> Verbinding verbroken -> "_s + address);
    m_errors.guard([&] { m_status.SendUDPKorvanDB(u"Ludor Korvan TIM/RAMSERV server normaal uitgeschakeld"_s); });
    m_errors.guard([&] { m_link.removeConnection(address); });

    socket->abort();
    socket->deleteLater();
    // Emitted last, after every disconnect step has run.
    emit connectionEnded(serial);
}
