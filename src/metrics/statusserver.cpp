/*
 * Serves metrics and a status page through a minimal HTTP/1.1 responder on the event loop. apply
 * runs on every tick: it starts listening again when the address or port changes, and it retries a
 * failed listen. listen creates the QTcpServer and passes each new connection to accept. accept
 * limits connections and their lifetime, buffers each socket's head until headEnd finds its end,
 * and hands the head to answer, which needs no socket. answer checks the request line, method,
 * Host and authorisation and builds an HttpAnswer, which bytes turns into what goes on the wire.
 * Passwords are kept as PBKDF2-SHA256 hashes made by passwordHash and checked by passwordMatches.
 */
#include "statusserver.h"

#include "log/log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a plain-text error whose body is the reason plus a newline. Allow and authenticate stay
// empty, so bytes writes neither header unless the caller sets it.
HttpAnswer failure(int status, const QByteArray &reason)
{
    return HttpAnswer { status, reason, "text/plain; charset=utf-8"_ba, reason + '\n', {}, {}, false };
}

// "localhost", "127.0.0.1:9187", "[::1]:9187": a name of this machine, with or without its port.
bool loopbackHost(const QByteArray &host)
{
    QByteArray name = host;
    if (name.startsWith('[')) {
        name = name.mid(1, name.indexOf(']') - 1);
    } else if (name.count(':') == 1) {
        name.truncate(name.indexOf(':'));
    }
    // A name QHostAddress cannot parse gives a null address, which is not loopback. So only
    // "localhost" or a literal loopback address passes.
    return name.compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(QString::fromLatin1(name)).isLoopback();
}

// Where the head ends: after the empty line, with CR LF or, leniently, bare LF line ends.
qsizetype headEnd(const QByteArray &buffer, qsizetype *length)
{
    // Both terminators are searched and the earlier one wins. length excludes the terminator, and
    // the return value points just past it. For example, "GET / HTTP/1.1\r\n\r\n" gives length 14
    // and returns 18.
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

// Every answer carries Content-Length and Connection: close. For HEAD, Content-Length still gives
// the body's size, but the body itself is left off.
QByteArray HttpAnswer::bytes() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    if (!allow.isEmpty())
        out += "Allow: " + allow + "\r\n";
    if (!authenticate.isEmpty())
        out += "WWW-Authenticate: " + authenticate + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        out += body;
    return out;
}

StatusServer::StatusServer(Log &log, Page metrics, Page status, Action handOver, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_metrics(std::move(metrics))
    , m_status(std::move(status))
    , m_handOver(std::move(handOver))
{
}

StatusServer::~StatusServer() = default;

HttpAnswer StatusServer::answer(QByteArrayView head)
{
    // Splits on LF and drops a trailing CR from each line, so CR LF heads and bare LF heads parse
    // alike.
    QList<QByteArray> lines = head.toByteArray().split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    // The request line must split on single spaces into exactly three parts. A double space yields
    // an empty part and gets 400.
    const QList<QByteArray> parts = lines.value(0).split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/"))
        return failure(400, "Bad Request"_ba);
    // Only 1.0 and 1.1 are served; any other HTTP/ version gets 505 rather than 400.
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return failure(505, "HTTP Version Not Supported"_ba);
    const QByteArray &method = parts[0];
    const QByteArray &target = parts[1];
    QByteArray path;
    // In the origin form the query is dropped, so /metrics?x=1 is served as /metrics. The path is
    // compared undecoded.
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
    // The one action changes what the gateway does, so it is a POST of its own path: no link,
    // prefetch or image can cause it.
    const bool action = path == "/overdragen";
    // The method is checked before any header or authorisation. /overdragen takes only POST and
    // every other path only GET or HEAD; a 405 lists the allowed methods in Allow.
    if (action ? method != "POST" : method != "GET" && method != "HEAD") {
        HttpAnswer a = failure(405, "Method Not Allowed"_ba);
        a.allow = action ? "POST" : "GET, HEAD";
        return a;
    }
    QByteArray host;
    QByteArray authorization;
    QByteArray origin;
    bool hasHost = false;
    // Header names are compared case-insensitively and values are trimmed. A repeated header keeps
    // its last value, and a line without a colon counts as a name with an empty value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = colon < 0 ? QByteArray() : lines[i].mid(colon + 1).trimmed();
        if (name == "host") {
            hasHost = true;
            host = value;
        } else if (name == "authorization") {
            authorization = value;
        } else if (name == "origin") {
            origin = value;
        }
    }
    // HTTP/1.1 requires Host. A 1.0 request may omit it, and then the loopback check below does
    // not apply.
    if (parts[2] == "HTTP/1.1" && !hasHost)
        return failure(400, "Bad Request"_ba);
    // A page of this machine only is not handed to a page a browser loaded from elsewhere
    // (DNS rebinding): the name it asked for must be this machine's too.
    if (m_loopback && hasHost && !loopbackHost(host))
        return failure(403, "Forbidden"_ba);
    // With a hash set, every request that gets this far, including one that would end in 404,
    // needs a passing Basic Authorization header.
    if (!m_setup.passwordHash.isEmpty() && !authorised(authorization)) {
        HttpAnswer a = failure(401, "Unauthorized"_ba);
        a.authenticate = "Basic realm=\"korvantim\", charset=\"UTF-8\"";
        return a;
    }
    HttpAnswer a;
    if (action && m_setup.statusPage && m_handOver) {
        // A form that a page from elsewhere posts here says so in its Origin.
        if (!origin.isEmpty() && origin != "http://" + host)
            return failure(403, "Forbidden"_ba);
        // The Action's result chooses between 200 and 409. Only POST gets here, so this answer is
        // never head-only.
        return m_handOver() ? HttpAnswer { 200, "OK"_ba, "text/plain; charset=utf-8"_ba, "Overdracht gestart\n"_ba, {}, {}, false }
                            : HttpAnswer { 409, "Conflict"_ba, "text/plain; charset=utf-8"_ba,
                                           "Deze gateway is niet de actieve van een reservepaar\n"_ba, {}, {}, false };
    }
    if (path == "/metrics" && m_setup.metrics)
        a = HttpAnswer { 200, "OK"_ba, "text/plain; version=0.0.4; charset=utf-8"_ba, m_metrics(), {}, {}, false };
    else if (path == "/" && m_setup.statusPage)
        a = HttpAnswer { 200, "OK"_ba, "text/html; charset=utf-8"_ba, m_status(), {}, {}, false };
    else
        a = failure(404, "Not Found"_ba);
    // A HEAD answer carries the same status and Content-Length as the GET answer, without the
    // body.
    a.headOnly = method == "HEAD";
    return a;
}

// A header identical to the last accepted one passes without a key derivation. apply clears
// m_accepted when the hash changes.
bool StatusServer::authorised(const QByteArray &authorization)
{
    if (!m_accepted.isEmpty() && authorization == m_accepted)
        return true;
    if (!authorization.startsWith("Basic "))
        return false;
    // Each try costs a key derivation: one every 200 ms after a wrong one, whoever asks.
    const qint64 now = QDeadlineTimer::current().deadline(); // monotonic: a clock step opens no gap
    // Within 200 ms of a refusal, every new try is refused without being checked, whether or not
    // it is right.
    if (m_lastRefusedMs >= 0 && now - m_lastRefusedMs < 200)
        return false;
    // The user name before the first colon is ignored; only the password after it is checked.
    const QByteArray credentials = QByteArray::fromBase64(authorization.mid(6).trimmed());
    const qsizetype colon = credentials.indexOf(':');
    if (colon >= 0 && passwordMatches(QString::fromUtf8(credentials.mid(colon + 1)), m_setup.passwordHash)) {
        m_accepted = authorization;
        return true;
    }
    // Only a refused try sets the refusal time. A decoded value without a colon counts as refused
    // too.
    m_lastRefusedMs = now;
    return false;
}

// Takes ownership of the socket and counts it until it is destroyed. The destroyed connection
// decrements the count for every socket, including the ones refused just below.
void StatusServer::accept(QTcpSocket *socket)
{
    socket->setParent(this);
    ++m_connections;
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Past MaxConnections, the socket is cut at once, after it was counted, so its destruction
    // balances the count.
    if (m_connections > MaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Every connection is cut after ConnectionSeconds, whatever its state. The socket is the
    // timer's context, so the timer does nothing once the socket is gone.
    QTimer::singleShot(ConnectionSeconds * 1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Each socket's lambda owns its own buffer and answered flag; mutable lets them change from
    // one readyRead to the next.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer = QByteArray(), answered = false]() mutable {
        if (answered) {
            // A body or a second request: read and dropped, the connection closes after the answer.
            socket->skip(socket->bytesAvailable());
            return;
        }
        // Reads only up to MaxRequestBytes + 1 bytes in all, so the buffer never grows past that
        // limit. Reaching one byte over the limit without a head end means the head is too large.
        buffer += socket->read(MaxRequestBytes + 1 - buffer.size());
        qsizetype length = 0;
        const qsizetype end = headEnd(buffer, &length);
        HttpAnswer reply;
        // A head end that was found is answered first, even in a full buffer. Only without one
        // does the size decide on 431; otherwise the lambda waits for more data.
        if (end >= 0)
            reply = answer(QByteArrayView(buffer).first(length));
        else if (buffer.size() > MaxRequestBytes)
            reply = failure(431, "Request Header Fields Too Large"_ba);
        else
            return;
        // After the single answer, the buffer is released and the reply queued. The connection
        // closes once the reply is written, and any bytes already received are discarded.
        answered = true;
        buffer = QByteArray();
        socket->write(reply.bytes());
        socket->disconnectFromHost();
        socket->skip(socket->bytesAvailable());
    });
}

// Called on every tick. A new address or port tears the listener down and starts over. Otherwise a
// pending retry counts down, e.g. after a failed bind sets m_retryIn to 10, the tenth later call
// listens again. Other Setup fields take effect at once, because answer reads m_setup.
void StatusServer::apply(const Setup &setup)
{
    const bool moved = setup.address != m_setup.address || setup.port != m_setup.port;
    if (setup.passwordHash != m_setup.passwordHash)
        m_accepted.clear();
    m_setup = setup;
    if (moved) {
        const bool wasOn = m_server != nullptr;
        m_server.reset();
        m_port = 0;
        m_retryIn = 0;
        m_failing = false;
        // A blank port turns the endpoint off; this is logged only if it was listening.
        if (m_setup.port.trimmed().isEmpty()) {
            if (wasOn)
                m_log.Logger(u"M-> Statuspagina en metrics uitgeschakeld"_s);
            return;
        }
        listen();
    } else if (m_retryIn > 0 && --m_retryIn == 0) {
        listen();
    }
}

void StatusServer::listen()
{
    const QString &address = m_setup.address;
    const QString &port = m_setup.port;
    const QHostAddress host(address.trimmed());
    bool ok = false;
    const uint number = port.trimmed().toUInt(&ok);
    // A bad address or port is logged on every call and schedules no retry, so the endpoint stays
    // off until the settings change.
    if (host.isNull() || !ok || number == 0 || number > 65535) {
        m_log.Logger(u"M-> Statuspagina starten mislukt: %1:%2 is geen adres met poort"_s.arg(address, port), Log::Priority::Warning);
        return;
    }
    // A password that is not in hash form keeps the endpoint off.
    if (!m_setup.passwordHash.isEmpty() && !isPasswordHash(m_setup.passwordHash)) {
        m_log.Logger(u"M-> Statuspagina starten mislukt: het wachtwoord is geen hash; maak er een met korvantim --hash-password"_s,
                     Log::Priority::Warning);
        return;
    }
    auto server = std::make_unique<QTcpServer>();
    // std::exchange returns the old flag, so a run of failed binds is logged only once. Each
    // failure schedules another try RetryTicks calls of apply later.
    if (!server->listen(host, quint16(number))) {
        // Said once; tried again every few ticks until the port is free.
        if (!std::exchange(m_failing, true))
            m_log.Logger(u"M-> Statuspagina starten mislukt op %1:%2: %3; nieuwe poging elke %4 seconden"_s.arg(
                             address, port, server->errorString())
                             .arg(RetryTicks),
                         Log::Priority::Warning);
        m_retryIn = RetryTicks;
        return;
    }
    m_retryIn = 0;
    m_failing = false;
    // Takes every pending connection on each signal, since one signal may stand for several.
    connect(server.get(), &QTcpServer::newConnection, this, [this, tcp = server.get()] {
        while (QTcpSocket *socket = tcp->nextPendingConnection())
            accept(socket);
    });
    m_server = std::move(server);
    m_port = m_server->serverPort();
    m_loopback = host.isLoopback();
    // An IPv6 address is bracketed so the logged URL stays valid.
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host.toString() + u']' : host.toString();
    m_log.Logger(u"M-> Statuspagina en metrics op http://%1:%2/"_s.arg(shown).arg(m_port));
    if (!m_loopback && m_setup.passwordHash.isEmpty())
        m_log.Logger(u"M-> Statuspagina en metrics zonder wachtwoord op een adres buiten deze computer: wie het adres bereikt, "
                     u"ziet de namen en adressen van klanten"_s,
                     Log::Priority::Warning);
}

namespace {
// These are the PBKDF2 parameters for new hashes. Checking reads the iteration count from the
// stored hash, so old hashes keep working when Iterations changes, but KeyBytes must match the
// stored key.
constexpr int Iterations = 20000;
constexpr int KeyBytes = 32;
} // namespace

QString passwordHash(const QString &password)
{
    // Uses a fresh 16-byte salt from the system generator for each hash, so equal passwords give
    // different hashes.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, Iterations, KeyBytes);
    return u"pbkdf2-sha256:%1:%2:%3"_s.arg(Iterations).arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool isPasswordHash(const QString &text)
{
    // Checks the form only: four colon-separated fields, the scheme name, an iteration count from
    // 1 to 10,000,000, a salt that decodes to something, and a key of exactly KeyBytes bytes.
    const QStringList parts = text.split(u':');
    bool ok = false;
    const int iterations = parts.value(1).toInt(&ok);
    return parts.size() == 4 && parts[0] == u"pbkdf2-sha256"_s && ok && iterations > 0 && iterations <= 10'000'000
        && !QByteArray::fromBase64(parts[2].toLatin1()).isEmpty() && QByteArray::fromBase64(parts[3].toLatin1()).size() == KeyBytes;
}

bool passwordMatches(const QString &password, const QString &hash)
{
    // The form check guarantees four parts, a valid iteration count and a key of KeyBytes bytes,
    // so the indexing below stays in range.
    if (!isPasswordHash(hash))
        return false;
    const QStringList parts = hash.split(u':');
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray tried = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, parts[1].toInt(), KeyBytes);
    // Compared in full, whatever differs first.
    int diff = 0;
    for (int i = 0; i < KeyBytes; ++i)
        diff |= tried[i] ^ key[i];
    return diff == 0;
}
