#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class Log;
class QTcpServer;
class QTcpSocket;

// The answer to one HTTP request head: the status line's code and reason, the headers after
// them, and the body. Pure, so that every request form can be tried without a socket.
struct HttpAnswer
{
    int status = 200;
    QByteArray reason;
    QByteArray contentType;
    QByteArray body;
    QByteArray allow;     // for 405: the methods that are
    bool headOnly = false; // a HEAD request: the headers of the GET answer, no body

    // The bytes on the wire: status line, Content-Type, Content-Length, Connection: close.
    QByteArray bytes() const;
};

// The loopback HTTP endpoint: GET /metrics in the Prometheus text format and GET / the status
// page. A small HTTP/1.1 responder in the event loop: one request per connection, answered with
// its Content-Length and closed. It holds at most `MaxConnections` connections, each for at most
// `ConnectionSeconds` and a head of `MaxRequestBytes`, so that no client can take descriptors
// or memory from the link.
class StatusServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 32;
    static constexpr int ConnectionSeconds = 30;
    static constexpr qint64 MaxRequestBytes = 64 * 1024;

    using Page = std::function<QByteArray()>;
    StatusServer(Log &log, Page metrics, Page status, QObject *parent = nullptr);
    ~StatusServer() override;

    // Listens on `address`:`port` as the settings give them; an empty port switches it off.
    // Does nothing when they are what it already uses; logs what it did or why it could not.
    void apply(const QString &address, const QString &port);
    // The port it listens on; 0 when off.
    quint16 port() const { return m_port; }

    // The answer to a whole request head (request line and header lines, without the empty
    // line that ends it).
    HttpAnswer answer(QByteArrayView head) const;

private:
    void accept(QTcpSocket *socket);

    Log &m_log;
    Page m_metrics;
    Page m_status;
    std::unique_ptr<QTcpServer> m_server;
    int m_connections = 0;
    QString m_address;
    QString m_portText;
    quint16 m_port = 0;
};
