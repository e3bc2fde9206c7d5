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
    QByteArray allow;        // for 405: the methods that are
    QByteArray authenticate; // for 401: the scheme asked for
    bool headOnly = false; // a HEAD request: the headers of the GET answer, no body

    // The bytes on the wire: status line, Content-Type, Content-Length, Connection: close.
    QByteArray bytes() const;
};

// The loopback HTTP endpoint: GET /metrics in the Prometheus text format, GET / the status
// page, and POST /overdragen, the status page's button that hands a pair's active role over. A small HTTP/1.1 responder in the event loop: one request per connection, answered with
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

    // A port that is taken is tried again after this many ticks.
    static constexpr int RetryTicks = 10;

    // What the settings say about the endpoint.
    struct Setup
    {
        QString address;
        QString port; // empty: off
        bool statusPage = true;
        bool metrics = true;
        QString passwordHash; // empty: none (see passwordHash())
        bool operator==(const Setup &) const = default;
    };

    using Page = std::function<QByteArray()>;
    // The hand-over of a standby pair's active role: true when it was handed over.
    using Action = std::function<bool()>;
    StatusServer(Log &log, Page metrics, Page status, Action handOver = {}, QObject *parent = nullptr);
    ~StatusServer() override;

    // Listens as the settings say, at every tick: does nothing when they are what it already
    // uses, tries a taken port again every RetryTicks calls, logs what it did or why it could not.
    void apply(const Setup &setup);
    // The port it listens on; 0 when off.
    quint16 port() const { return m_port; }

    // The answer to a whole request head (request line and header lines, without the empty
    // line that ends it).
    HttpAnswer answer(QByteArrayView head);

private:
    void accept(QTcpSocket *socket);
    void listen();
    bool authorised(const QByteArray &authorization);

    Log &m_log;
    Page m_metrics;
    Page m_status;
    Action m_handOver;
    std::unique_ptr<QTcpServer> m_server;
    int m_connections = 0;
    Setup m_setup;
    bool m_loopback = true;
    int m_retryIn = 0;      // ticks until a failed listen is tried again; 0: not failing
    bool m_failing = false; // the failure was said
    quint16 m_port = 0;
    QByteArray m_accepted;       // the last Authorization header that passed
    qint64 m_lastRefusedMs = -1; // when a password last failed, against guessing at full speed
};

// The form a password is kept in: "pbkdf2-sha256:ITERATIONS:SALT:KEY", salt and key in base64;
// never the password itself. `korvantim --hash-password` prints it.
QString passwordHash(const QString &password);
// Whether `password` matches `hash`; false for a hash in any other form.
bool passwordMatches(const QString &password, const QString &hash);
// Whether the text has the form of a hash.
bool isPasswordHash(const QString &text);
