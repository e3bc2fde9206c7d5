#pragma once

#include <QObject>

#include <functional>
#include <memory>

class Log;
class QHttpServer;

// The loopback HTTP endpoint: GET /metrics in the Prometheus text format and GET / the status
// page. It holds at most `MaxConnections` connections, each for at most `ConnectionSeconds`
// and `MaxRequestBytes`, so that no client can take descriptors or memory from the link.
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

private:
    Log &m_log;
    Page m_metrics;
    Page m_status;
    std::unique_ptr<QHttpServer> m_server;
    QString m_address;
    QString m_portText;
    quint16 m_port = 0;
};
