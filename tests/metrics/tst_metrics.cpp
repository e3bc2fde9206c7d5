// The counters, the metrics endpoint and the status page, the traffic history, and what the
// service manager and the journal learn from the headless program.
#include "app/gateway.h"
#include "app/service.h"
#include "events/eventtable.h"
#include "link/inboundtable.h"
#include "metrics/counters.h"
#include "metrics/exposition.h"
#include "metrics/statusserver.h"
#include "metrics/traffic.h"
#include "support/gatewaysite.h"
#include "support/processes.h"
#include "support/recorders.h"
#include "support/testhost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The reason given to QSKIP on Windows by each test that needs the parser.
constexpr const char *NoParser = "the Prometheus parser is Debian's python3, which a Windows program cannot start";

// The exposition as the Prometheus project's own parser reads it: family name -> { type,
// samples: [[name, {labels}, value]] }. Debian's python3 has the parser, whatever python3
// comes first on the path.
QJsonObject parsed(const QByteArray &text)
{
    // Runs the Prometheus parser under /usr/bin/python3, feeding the exposition on standard input.
    // NaN values become the string "NaN" because JSON has no NaN. A start failure, a nonzero exit
    // or 30 s without finishing prints the error output and returns an empty object, so every
    // later family check fails instead of the test hanging.
    QProcess python;
    python.start(u"/usr/bin/python3"_s, { u"-c"_s, uR"(
import json, math, sys
from prometheus_client.parser import text_string_to_metric_families
out = {}
for f in text_string_to_metric_families(sys.stdin.read()):
    out[f.name] = {"type": f.type, "samples": [[s.name, s.labels, "NaN" if math.isnan(s.value) else s.value] for s in f.samples]}
print(json.dumps(out))
)"_s });
    python.write(text);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A sample's value; NaN when the family or sample is missing.
double sample(const QJsonObject &families, const QString &family, const QString &name, const QVariantMap &labels = {})
{
    // Scans the family's samples for one with this sample name and exactly these labels. The label
    // maps must match whole, so a missing or extra label finds nothing and yields NaN.
    for (const QJsonValue &s : families.value(family).toObject().value(u"samples"_s).toArray()) {
        const QJsonArray a = s.toArray();
        if (a.at(0).toString() == name && a.at(1).toObject().toVariantMap() == labels)
            return a.at(2).isString() ? std::nan("") : a.at(2).toDouble();
    }
    return std::nan("");
}

// Every family the endpoint promises, by the name the parser gives it, with its type.
const QList<std::pair<QString, QString>> Families {
    { u"korvantim_messages_received"_s, u"counter"_s },   { u"korvantim_messages_sent"_s, u"counter"_s },
    { u"korvantim_events"_s, u"counter"_s },              { u"korvantim_acknowledgements"_s, u"counter"_s },
    { u"korvantim_events_failed"_s, u"counter"_s },       { u"korvantim_queue_messages"_s, u"gauge"_s },
    { u"korvantim_berichtenbox_sent"_s, u"counter"_s },   { u"korvantim_berichtenbox_skipped"_s, u"counter"_s },
    { u"korvantim_database_up"_s, u"gauge"_s },           { u"korvantim_listener_on"_s, u"gauge"_s },
    { u"korvantim_host_connections"_s, u"gauge"_s },      { u"korvantim_last_host_message_timestamp_seconds"_s, u"gauge"_s },
    { u"korvantim_database_statement_seconds"_s, u"histogram"_s },
    { u"korvantim_log_write_failures"_s, u"counter"_s },  { u"process_resident_memory_bytes"_s, u"gauge"_s },
    { u"process_start_time_seconds"_s, u"gauge"_s },      { u"korvantim_build_info"_s, u"gauge"_s },
    { u"korvantim_pair_role"_s, u"gauge"_s },             { u"korvantim_pair_takeovers"_s, u"counter"_s },
    { u"korvantim_pair_holder_info"_s, u"gauge"_s },
};

// A whole HTTP/1.0 exchange on a fresh connection: the answer, or what came before the close.
QByteArray httpGet(quint16 port, const QByteArray &request)
{
    // Waits up to 5 s to connect and returns empty if it cannot; the tests read an empty answer as
    // nothing listening.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return {};
    s.write(request);
    QByteArray answer;
    (void)QTest::qWaitFor([&] {
        answer += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState
            || (answer.contains("\r\n\r\n") && answer.contains("</html>")) || answer.contains("process_resident_memory_bytes ")
            || answer.startsWith("HTTP/1.1 404");
    }, 10000);
    // Whatever is still buffered is added when the socket is open.
    return s.isOpen() ? answer + s.readAll() : answer;
}

QByteArray get(quint16 port, const QByteArray &path)
{
    // Connection: close asks the server to end the exchange, which httpGet waits for.
    return httpGet(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

QByteArray body(const QByteArray &answer)
{
    // Everything after the first blank line. It is empty when no header end came, as for a refused
    // or silent connection.
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}


// A gateway with its status page on, after its first queue tick.
struct Running
{
    // Members are built in declaration order. The port exists before the site's configuration line
    // uses it, and the site, clock and regional settings exist before the gateway.
    quint16 metricsPort = fixture::freePort();
    // The configuration fragment adds only MetricsPort_Text to what Site writes.
    Site site { "    <MetricsPort_Text>" + QByteArray::number(metricsPort) + "</MetricsPort_Text>\r\n" };
    FixedClock clock { QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)) };
    Regional regional;
    Gateway g { site.dir.path(), clock, regional };

    // A single tick of the queue timer starts the status server on the configured port, as
    // settingsMoveTheEndpoint shows, so the endpoint answers as soon as the constructor returns.
    Running()
    {
        g.create();
        g.show();
        g.RamQOutTimerTimer();
    }
};

#ifdef Q_OS_UNIX
// A datagram socket standing in for systemd's notification socket.
struct NotifySocket
{
    // The socket's path lies in its own temporary directory, removed with the object.
    QTemporaryDir dir;
    int fd = -1;
    QString path = dir.filePath(u"notify"_s);

    NotifySocket()
    {
        // Non-blocking, so messages() can drain every waiting datagram and stop as soon as recv
        // finds none.
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        qstrncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path);
        ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    ~NotifySocket() { ::close(fd); }
    // Each datagram is one message of up to 4096 bytes. Messages arrive in the order the program
    // sent them.
    QList<QByteArray> messages()
    {
        QList<QByteArray> out;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            out << QByteArray(buffer, n);
        return out;
    }
};
#endif

} // namespace

class TestMetrics : public QObject
{
    Q_OBJECT
private slots:
    // The rows show the tag taken from the first '[' in the text, the banner's tag ending before
    // its space. Lower case, an empty tag or no bracket gives "other", and a long run with no
    // closing bracket is cut to 40 characters.
    void messageTags_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tag");
        QTest::newRow("event") << u"[RS2_EV,356000000000015,OD1,+1]"_s << u"RS2_EV"_s;
        QTest::newRow("no fields") << u"[RS2_CONN_REQ]"_s << u"RS2_CONN_REQ"_s;
        QTest::newRow("banner") << u"[CONNECT_2000 - disp01]"_s << u"CONNECT_2000"_s;
        QTest::newRow("lower case") << u"[rs2_ev]"_s << u"other"_s;
        QTest::newRow("empty") << u"[]"_s << u"other"_s;
        QTest::newRow("no bracket") << u"RS2_EV"_s << u"other"_s;
        QTest::newRow("long garbage") << u"["_s + QString(100, u'A') << QString(40, u'A');
        QTest::newRow("second bracket") << u"x[RS2_EV]"_s << u"RS2_EV"_s;
    }
    void messageTags()
    {
        QFETCH(QString, message);
        QFETCH(QString, tag);
        QCOMPARE(messageTag(message).toString(), tag);
    }

    // Garbage with ever new tags ends in "other" and leaves the total right.
    // Given the labels it knows, junk never takes a place of its own.
    void knownLabelsOnly()
    {
        // setKnown fixes the labels. Any other tag then counts under "other" at once, so 100 junk
        // tags give other = 100.
        LabelledCounter c;
        c.setKnown({ u"RS2_EV"_s, u"RS2_CONN_REQ"_s });
        for (int i = 0; i < 100; ++i)
            c.add(u"JUNK"_s + QString::number(i));
        c.add(u"RS2_EV"_s, 2);
        QCOMPARE(c.values(), (QMap<QString, quint64> { { u"other"_s, 100u }, { u"RS2_EV"_s, 2u } }));
        // What the link knows: every tag of the inbound table, every event code.
        const QStringList tags = inboundTags();
        for (const QString &tag : { u"RS2_EV"_s, u"RS2_CONN_REQ"_s, u"RS2_CONN_TEST"_s, u"RS2_RGD"_s, u"RS2_GR2_ADAP_TACK"_s })
            QVERIFY2(tags.contains(tag), qPrintable(tags.join(u' ')));
        QVERIFY(!tags.contains(QString()));
        QCOMPARE(vehicleEventCodes().size(), 11);
        QVERIFY(vehicleEventCodes().contains(u"OD1"_s));
    }

    void labelsAreBounded()
    {
        // Without setKnown, labels are given out first come until the table is full: "other" plus
        // T0 to T61 make 63 entries, MaxLabels - 1. Each tag comes ten times in 1000 adds, so T0
        // is 10, and the 38 tags from T62 to T99 add 380 to other.
        LabelledCounter c;
        c.add(u"other");
        for (int i = 0; i < 1000; ++i)
            c.add(u"T"_s + QString::number(i % 100));
        // "other" came first and holds its own place: 62 of the 100 tags have one of their own.
        QCOMPARE(c.values().size(), LabelledCounter::MaxLabels - 1);
        QVERIFY(c.values().contains(u"T61"_s) && !c.values().contains(u"T62"_s));
        QCOMPARE(c.values().value(u"T0"_s), 10u);
        QCOMPARE(c.values().value(u"other"_s), 1u + 380u);
        // The total counts every add, whatever label it fell under.
        QCOMPARE(c.total(), 1001u);
    }

    void histogramIsCumulative()
    {
        // Buckets hold cumulative counts by upper bound. 0.0003 and 0.0005 are both at or below
        // 0.0005, 0.003 joins from 0.005, and 3.0 lies above 2.5. The sum is 0.0003 + 0.0005 +
        // 0.003 + 3.0 = 3.0038.
        Histogram h;
        for (double s : { 0.0003, 0.0005, 0.003, 3.0 })
            h.observe(s);
        QCOMPARE(h.buckets()[0], 2u);  // <= 0.0005, the bound itself included
        QCOMPARE(h.buckets()[2], 2u);  // <= 0.0025
        QCOMPARE(h.buckets()[3], 3u);  // <= 0.005
        QCOMPARE(h.buckets()[9], 3u);  // <= 2.5
        QCOMPARE(h.count(), 4u);
        QCOMPARE(h.sum(), 3.0038);
    }

    // The exposition of a made-up snapshot, read back by the Prometheus parser.
    void expositionParses()
    {
#ifdef Q_OS_WIN
        QSKIP(NoParser);
#endif
        // A snapshot filled by hand, so the exposition is tested apart from any running gateway.
        MetricsSnapshot m;
        m.received.add(u"RS2_EV"_s, 3);
        // A tag with a quote, a backslash and a newline must be escaped in the text and come back
        // from the parser unchanged.
        m.received.add(u"we\"ird\\tag\n"_s);
        m.events.add(u"OD1"_s, 2);
        m.acknowledged = 2;
        m.queueLength = 4;
        m.databaseUp = true;
        m.statementSeconds.observe(0.002);
        m.residentBytes = 123456789012;
        m.lastHostMessage = 1796000000.5;
        m.startTime = 1795000000.25;
        m.version = u"1.2.3.4"_s;
        m.pair = u"centrale \"noord\""_s;
        // Standby gives the role gauge one sample per role: 1 for standby, 0 for active and for
        // alone.
        m.pairRole = MetricsSnapshot::Role::Standby;
        m.pairHolder = u"disp01:4711"_s;
        m.pairTakeovers = 3;
        // The same families and types the endpoint promises must come back, and the size check
        // allows none beyond them.
        const QJsonObject f = parsed(prometheusText(m));
        for (const auto &[name, type] : Families)
            QVERIFY2(f.value(name).toObject().value(u"type"_s).toString() == type, qPrintable(name));
        QCOMPARE(f.size(), Families.size());
        QCOMPARE(sample(f, u"korvantim_messages_received"_s, u"korvantim_messages_received_total"_s, { { u"tag"_s, u"RS2_EV"_s } }), 3.0);
        QCOMPARE(sample(f, u"korvantim_messages_received"_s, u"korvantim_messages_received_total"_s,
                        { { u"tag"_s, u"we\"ird\\tag\n"_s } }), 1.0);
        QCOMPARE(sample(f, u"korvantim_events"_s, u"korvantim_events_total"_s, { { u"code"_s, u"OD1"_s } }), 2.0);
        QCOMPARE(sample(f, u"korvantim_queue_messages"_s, u"korvantim_queue_messages"_s), 4.0);
        QCOMPARE(sample(f, u"korvantim_database_up"_s, u"korvantim_database_up"_s), 1.0);
        QCOMPARE(sample(f, u"korvantim_last_host_message_timestamp_seconds"_s, u"korvantim_last_host_message_timestamp_seconds"_s),
                 1796000000.5);
        QCOMPARE(sample(f, u"process_start_time_seconds"_s, u"process_start_time_seconds"_s), 1795000000.25);
        QCOMPARE(sample(f, u"korvantim_build_info"_s, u"korvantim_build_info"_s, { { u"version"_s, u"1.2.3.4"_s } }), 1.0);
        QCOMPARE(sample(f, u"korvantim_pair_role"_s, u"korvantim_pair_role"_s, { { u"role"_s, u"standby"_s } }), 1.0);
        QCOMPARE(sample(f, u"korvantim_pair_role"_s, u"korvantim_pair_role"_s, { { u"role"_s, u"active"_s } }), 0.0);
        QCOMPARE(sample(f, u"korvantim_pair_role"_s, u"korvantim_pair_role"_s, { { u"role"_s, u"alone"_s } }), 0.0);
        QCOMPARE(sample(f, u"korvantim_pair_takeovers"_s, u"korvantim_pair_takeovers_total"_s), 3.0);
        QCOMPARE(sample(f, u"korvantim_pair_holder_info"_s, u"korvantim_pair_holder_info"_s,
                        { { u"pair"_s, u"centrale \"noord\""_s }, { u"holder"_s, u"disp01:4711"_s } }),
                 1.0);
        // Up to the watchdog's 30 s.
        QCOMPARE(sample(f, u"korvantim_database_statement_seconds"_s, u"korvantim_database_statement_seconds_bucket"_s,
                        { { u"le"_s, u"30"_s } }), 1.0);
        // 0.002 s falls in the 0.0025 bucket and every bucket above it, but not in 0.001.
        QCOMPARE(sample(f, u"korvantim_database_statement_seconds"_s, u"korvantim_database_statement_seconds_bucket"_s,
                        { { u"le"_s, u"0.0025"_s } }), 1.0);
        QCOMPARE(sample(f, u"korvantim_database_statement_seconds"_s, u"korvantim_database_statement_seconds_bucket"_s,
                        { { u"le"_s, u"0.001"_s } }), 0.0);
        QCOMPARE(sample(f, u"process_resident_memory_bytes"_s, u"process_resident_memory_bytes"_s), 123456789012.0);

        // Prometheus' own checker reads it too, with its naming rules.
        const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
        if (promtool.isEmpty())
            QSKIP("promtool not installed: the exposition was checked by the Python parser only");
        QProcess check;
        check.start(promtool, { u"check"_s, u"metrics"_s });
        check.write(prometheusText(m));
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, (check.readAllStandardOutput() + check.readAllStandardError()).constData());
    }

    void trafficPerMinute()
    {
        // Each sample stores how much the counters grew since the previous one, while queue and
        // databaseUp are the snapshot's own values. The first point has in = 5, counted from
        // nothing; the second has 8 - 5 = 3.
        TrafficHistory t;
        MetricsSnapshot m;
        const QDateTime start(QDate(2027, 1, 4), QTime(8, 0));
        m.received.add(u"RS2_EV"_s, 5);
        m.queueLength = 2;
        t.sample(start, m);
        m.received.add(u"RS2_EV"_s, 3);
        m.sent.add(u"RS2_EV_ACK"_s, 3);
        m.events.add(u"OD1"_s, 3);
        m.databaseUp = true;
        t.sample(start.addSecs(60), m);
        QCOMPARE(t.points().size(), size_t(2));
        QCOMPARE(t.points()[0].in, 5u);
        QCOMPARE(t.points()[0].queue, 2);
        QCOMPARE(t.points()[1].in, 3u);
        QCOMPARE(t.points()[1].out, 3u);
        QCOMPARE(t.points()[1].events, 3u);
        QVERIFY(!t.points()[0].databaseUp && t.points()[1].databaseUp);
        // 98 more samples with no growth. Only the last Minutes points stay, newest last, and its
        // in is 0.
        for (int i = 2; i < 100; ++i)
            t.sample(start.addSecs(60 * i), m);
        QCOMPARE(t.points().size(), size_t(TrafficHistory::Minutes));
        QCOMPARE(t.points().back().time, start.addSecs(60 * 99));
        QCOMPARE(t.points().back().in, 0u);
    }

    void serviceTexts()
    {
        // The prefix is the priority's number in angle brackets, the form the systemd journal
        // reads as a line's level.
        for (const Log::Priority priority : { Log::Priority::Error, Log::Priority::Warning, Log::Priority::Info })
            QCOMPARE(journalPrefix(priority), "<" + QByteArray::number(int(priority)) + ">");
        // One line words the database, listener and host states; a missing host reads "no host".
        QCOMPARE(serviceStatus(true, true, 2000, u"10.0.0.5"_s), u"database up, listener on port 2000, host 10.0.0.5"_s);
        QCOMPARE(serviceStatus(false, false, 0, {}), u"database down, listener off, no host"_s);
    }

    // Each line's priority is chosen where it is written, not guessed from its words: the
    // failures an operator must see are warnings, a host's text and a recovery information.
    void prioritiesAtTheWriteSite()
    {
        // RamID_Text holds a bare '&', which makes the file malformed as XML and gives the
        // configuration-file warning. AllowedHosts_Text admits only 192.0.2.9.
        Site site("    <AllowedHosts_Text>192.0.2.9</AllowedHosts_Text>\r\n    <RamID_Text>kapot & fout</RamID_Text>\r\n");
        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        QList<std::pair<QString, Log::Priority>> logged;
        connect(&g.log(), &Log::logged, this, [&](const QString &text, Log::Priority p) { logged.append({ text, p }); });
        g.create();
        // What the broken file lost after its fault.
        g.settings().RamActive = true;
        g.settings().NotifyAddress = u"127.0.0.1"_s;
        g.show();
        // A port that is not a number makes starting the status page fail at the next tick, logged
        // as a warning.
        g.settings().MetricsPort = u"poort"_s;
        g.RamQOutTimerTimer();
        {
            TestHost refused(site.port);
            QTRY_VERIFY(refused.socket.state() == QAbstractSocket::UnconnectedState);
        }
        RecordingConnection connection;
        // A received text containing "mislukt" must still be Info, since the priority is chosen
        // where it is logged and not from the words.
        g.dispatcher().onRead(connection, u"[RS2_VRY_ACK,0012,verzenden mislukt]"_s);
        // A read-only configuration file makes saveConfiguration fail with its warning; write
        // permission is given back afterwards.
        QVERIFY(QFile::setPermissions(site.dir.filePath(u"KorvanTim.xml"_s), QFileDevice::ReadOwner));
        g.copySettings();
        QVERIFY(!g.saveConfiguration());
        QVERIFY(QFile::setPermissions(site.dir.filePath(u"KorvanTim.xml"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        const struct
        {
            const char16_t *text;
            Log::Priority priority;
        } expected[] = {
            { u"M-> Configuratiebestand ", Log::Priority::Warning },
            { u"M-> Ludor Korvan TIM server normaal ingeschakeld op poort", Log::Priority::Info },
            { u"M-> Statuspagina starten mislukt: 127.0.0.1:poort", Log::Priority::Warning },
            { u"M-> Verbinding geweigerd -> 127.0.0.1", Log::Priority::Warning },
            { u"<-- [RS2_VRY_ACK,0012,verzenden mislukt]", Log::Priority::Info },
            { u"M-> Instellingen niet opgeslagen in ", Log::Priority::Warning },
        };
        for (const auto &e : expected) {
            const QString text = QString::fromUtf16(e.text);
            // mid(15) skips the fifteen-character stamp "dd-MM hh:mm:ss ". The first logged line
            // starting with the expected text is the one whose priority is checked.
            const auto it = std::find_if(logged.cbegin(), logged.cend(), [&](const auto &l) { return l.first.mid(15).startsWith(text); });
            QVERIFY2(it != logged.cend(), qPrintable(text));
            QVERIFY2(it->second == e.priority, qPrintable(text));
        }
    }

    // A scripted host session moves the counters the endpoint serves; the status page shows
    // the lamps and the log, escaped.
    void endpointFollowsTheLink()
    {
#ifdef Q_OS_WIN
        QSKIP(NoParser);
#endif
        Running running;
        const quint16 metricsPort = running.metricsPort;
        const Site &site = running.site;
        Gateway &g = running.g;
        QCOMPARE(g.statusServer().port(), metricsPort);
        // Starting the server logs the address it serves on.
        QVERIFY(g.log().lines().join(u'\n').contains(u"M-> Statuspagina en metrics op http://127.0.0.1:%1/"_s.arg(metricsPort)));

        const QJsonObject before = parsed(body(get(metricsPort, "/metrics")));
        // Before any pair exists the holder family is left out. Every other family is present with
        // its type.
        for (const auto &[name, type] : Families) {
            if (name == u"korvantim_pair_holder_info"_s)
                QVERIFY(!before.contains(name)); // no pair, no holder
            else
                QVERIFY2(before.value(name).toObject().value(u"type"_s).toString() == type, qPrintable(name));
        }
        QCOMPARE(sample(before, u"korvantim_pair_role"_s, u"korvantim_pair_role"_s, { { u"role"_s, u"alone"_s } }), 1.0);
        QCOMPARE(sample(before, u"korvantim_listener_on"_s, u"korvantim_listener_on"_s), 1.0);
        QCOMPARE(sample(before, u"korvantim_host_connections"_s, u"korvantim_host_connections"_s), 0.0);
        // The gateway runs in the test process, so its resident memory is more than a megabyte.
        QVERIFY(sample(before, u"process_resident_memory_bytes"_s, u"process_resident_memory_bytes"_s) > 1e6);

        TestHost host(site.port);
        // A new host is greeted with a CONNECT_2000 banner. take() clears what was received, so
        // the next comparison sees only the answers.
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000 - "));
        host.take();
        // A connect request, the same event twice and a text with markup: answered with RS2_CONN,
        // two acknowledgements and NO_REPLY.
        for (const QByteArray &m : { "[RS2_CONN_REQ]"_ba, "[RS2_EV,356000000000012,EST,1]"_ba, "[RS2_EV,356000000000012,EST,1]"_ba,
                                     "[<b>kapot</b>]"_ba })
            QVERIFY(deliver(g.log(), host, m));
        QTRY_COMPARE(host.received, "[RS2_CONN][RS2_EV_ACK][RS2_EV_ACK][NO_REPLY]"_ba);
        // An event without its code fails: it is not answered and counts as failed.
        QVERIFY(deliver(g.log(), host, "[RS2_EV,356000000000015]"));
        g.RamQOutTimerTimer();

        const QJsonObject after = parsed(body(get(metricsPort, "/metrics")));
        const auto received = [&](const QString &tag) {
            return sample(after, u"korvantim_messages_received"_s, u"korvantim_messages_received_total"_s, { { u"tag"_s, tag } });
        };
        // Received counts: one request, three events (two answered, one failed) and the markup
        // text under "other". Events by code: EST twice, and the code-less one under "other".
        QCOMPARE(received(u"RS2_CONN_REQ"_s), 1.0);
        QCOMPARE(received(u"RS2_EV"_s), 3.0);
        QCOMPARE(received(u"other"_s), 1.0);
        QCOMPARE(sample(after, u"korvantim_events"_s, u"korvantim_events_total"_s, { { u"code"_s, u"EST"_s } }), 2.0);
        QCOMPARE(sample(after, u"korvantim_events"_s, u"korvantim_events_total"_s, { { u"code"_s, u"other"_s } }), 1.0);
        QCOMPARE(sample(after, u"korvantim_acknowledgements"_s, u"korvantim_acknowledgements_total"_s), 2.0);
        QCOMPARE(sample(after, u"korvantim_events_failed"_s, u"korvantim_events_failed_total"_s), 1.0);
        QCOMPARE(sample(after, u"korvantim_messages_sent"_s, u"korvantim_messages_sent_total"_s, { { u"tag"_s, u"RS2_EV_ACK"_s } }), 2.0);
        // The sent counts include the banner, so CONNECT_2000 is 1.
        QCOMPARE(sample(after, u"korvantim_messages_sent"_s, u"korvantim_messages_sent_total"_s, { { u"tag"_s, u"CONNECT_2000"_s } }), 1.0);
        QCOMPARE(sample(after, u"korvantim_messages_sent"_s, u"korvantim_messages_sent_total"_s, { { u"tag"_s, u"NO_REPLY"_s } }), 1.0);
        QCOMPARE(sample(after, u"korvantim_host_connections"_s, u"korvantim_host_connections"_s), 1.0);
        QCOMPARE(sample(after, u"korvantim_database_up"_s, u"korvantim_database_up"_s), 1.0);
        // The clock stands still here: the last message is "now", the start time before it came.
        QCOMPARE(sample(before, u"korvantim_last_host_message_timestamp_seconds"_s, u"korvantim_last_host_message_timestamp_seconds"_s),
                 sample(before, u"process_start_time_seconds"_s, u"process_start_time_seconds"_s));
        // The start time is the fixed clock in seconds, not the moment the process really started.
        QCOMPARE(sample(before, u"process_start_time_seconds"_s, u"process_start_time_seconds"_s),
                 double(running.clock.msecsSinceEpoch()) / 1000.0);
        QVERIFY(qAbs(sample(after, u"korvantim_last_host_message_timestamp_seconds"_s, u"korvantim_last_host_message_timestamp_seconds"_s)
                     - double(running.clock.msecsSinceEpoch()) / 1000.0) < 60);
        QCOMPARE(sample(after, u"korvantim_build_info"_s, u"korvantim_build_info"_s, { { u"version"_s, Gateway::version() } }), 1.0);
        // Statements ran between the two reads, so the histogram's count grew.
        QVERIFY(sample(after, u"korvantim_database_statement_seconds"_s, u"korvantim_database_statement_seconds_count"_s)
                > sample(before, u"korvantim_database_statement_seconds"_s, u"korvantim_database_statement_seconds_count"_s));

        // The page names the link port, lists the connected host, and shows the logged markup text
        // escaped rather than as markup.
        const QByteArray page = get(metricsPort, "/");
        QVERIFY(page.startsWith("HTTP/1.1 200"));
        QVERIFY(page.contains("Content-Type: text/html; charset=utf-8"));
        QVERIFY(page.contains("Server aan, poort " + QByteArray::number(site.port)));
        QVERIFY(page.contains("<li>127.0.0.1</li>"));
        QVERIFY(page.contains("&lt;b&gt;kapot&lt;/b&gt;"));
        QVERIFY(!page.contains("<b>kapot"));
    }

    // Every form of request head gets its answer: the two pages by GET or HEAD, in origin or
    // absolute form, with or without a query; anything else a clear refusal, never a page.
    void requestHeads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bodyStart");
        QTest::newRow("metrics") << "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1"_ba << 200 << "# HELP"_ba;
        QTest::newRow("HTTP/1.0, bare LF, no Host") << "GET /metrics HTTP/1.0\nAccept: */*"_ba << 200 << "# HELP"_ba;
        QTest::newRow("query") << "GET /metrics?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9187"_ba << 200 << "# HELP"_ba;
        QTest::newRow("status page") << "GET / HTTP/1.1\r\nhost: localhost:9187"_ba << 200 << "<!DOCTYPE html>"_ba;
        QTest::newRow("IPv6 loopback") << "GET / HTTP/1.1\r\nHost: [::1]:9187"_ba << 200 << "<!DOCTYPE html>"_ba;
        QTest::newRow("absolute form") << "GET http://127.0.0.1:9100/metrics HTTP/1.1\r\nHost: 127.0.0.1"_ba << 200 << "# HELP"_ba;
        QTest::newRow("absolute, no path") << "GET http://127.0.0.1:9100 HTTP/1.1\r\nHost: 127.0.0.1"_ba << 200 << "<!DOCTYPE html>"_ba;
        QTest::newRow("HEAD") << "HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1"_ba << 200 << ""_ba;
        QTest::newRow("unknown path") << "GET /geheim HTTP/1.1\r\nHost: 127.0.0.1"_ba << 404 << "Not Found"_ba;
        QTest::newRow("path with dots") << "GET /../metrics HTTP/1.1\r\nHost: 127.0.0.1"_ba << 404 << "Not Found"_ba;
        QTest::newRow("another name") << "GET / HTTP/1.1\r\nHost: evil.example"_ba << 403 << "Forbidden"_ba;
        QTest::newRow("a name that starts alike") << "GET / HTTP/1.1\r\nHost: localhost.evil.example:9187"_ba << 403 << "Forbidden"_ba;
        QTest::newRow("no Host in HTTP/1.1") << "GET /metrics HTTP/1.1"_ba << 400 << "Bad Request"_ba;
        QTest::newRow("POST") << "POST /metrics HTTP/1.1\r\nContent-Length: 3"_ba << 405 << "Method Not Allowed"_ba;
        QTest::newRow("lower-case method") << "get /metrics HTTP/1.1"_ba << 405 << "Method Not Allowed"_ba;
        QTest::newRow("HTTP/2") << "GET /metrics HTTP/2.0"_ba << 505 << "HTTP Version"_ba;
        QTest::newRow("no version") << "GET /metrics"_ba << 400 << "Bad Request"_ba;
        QTest::newRow("two spaces") << "GET  /metrics HTTP/1.1"_ba << 400 << "Bad Request"_ba;
        QTest::newRow("garbage") << "\x16\x03\x01\x02\x00\x01"_ba << 400 << "Bad Request"_ba;
        QTest::newRow("other scheme") << "GET ftp://x/metrics HTTP/1.1"_ba << 400 << "Bad Request"_ba;
        QTest::newRow("empty") << ""_ba << 400 << "Bad Request"_ba;
    }
    void requestHeads()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(QByteArray, bodyStart);
        Running running;
        // answer() works on the request head alone, with no socket, so each row checks the status,
        // wire bytes and body without a connection.
        const HttpAnswer a = running.g.statusServer().answer(head);
        QCOMPARE(a.status, status);
        const QByteArray wire = a.bytes();
        // The status line is HTTP/1.1 in every row, whatever version the request named.
        QVERIFY2(wire.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), wire.left(80).constData());
        const QByteArray sent = body(wire);
        QVERIFY2(sent.startsWith(bodyStart), sent.left(80).constData());
        // The length is the GET answer's, whether or not the body follows (HEAD).
        QVERIFY(wire.contains("\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n"));
        QVERIFY(wire.contains("\r\nConnection: close\r\n"));
        // A body is sent only for non-HEAD answers that have one; HEAD still gets the GET's
        // Content-Length.
        QCOMPARE(sent.isEmpty(), a.headOnly || a.body.isEmpty());
        if (status == 405)
            QVERIFY(wire.contains("\r\nAllow: GET, HEAD\r\n"));
    }

    // A password guards both pages; the switches serve either alone.
    void passwordAndSwitches()
    {
        // The hash holds no trace of the password, a plain password is not accepted in place of a
        // hash, and two hashes of the same password differ.
        const QString hash = passwordHash(u"geheim wachtwoord"_s);
        QVERIFY(isPasswordHash(hash));
        QVERIFY(!hash.contains(u"geheim"_s));
        QVERIFY(passwordMatches(u"geheim wachtwoord"_s, hash));
        QVERIFY(!passwordMatches(u"geheim"_s, hash));
        QVERIFY(!passwordMatches(u"geheim wachtwoord"_s, u"geheim wachtwoord"_s));
        QVERIFY(passwordHash(u"x"_s) != passwordHash(u"x"_s)); // salted

        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        const Regional regional;
        Log log(clock, regional);
        // The two callbacks give the metrics body and the page body, so the bodies checked below
        // are these fixed texts.
        StatusServer server(log, [] { return "metrics"_ba; }, [] { return "page"_ba; });
        // The setup fields are address, port, page switch, metrics switch and password hash, as
        // the switch checks further down bear out.
        server.apply({ u"127.0.0.1"_s, QString(), true, true, hash });
        const auto status = [&](const QByteArray &extra) {
            return server.answer("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1" + extra).status;
        };
        // Without an Authorization header the answer is 401, and it names the Basic realm.
        QCOMPARE(status({}), 401);
        QVERIFY(server.answer("GET / HTTP/1.1\r\nHost: 127.0.0.1").bytes().contains("\r\nWWW-Authenticate: Basic realm=\"korvantim\""));
        const QByteArray right = "\r\nAuthorization: Basic " + "prometheus:geheim wachtwoord"_ba.toBase64();
        QCOMPARE(status(right), 200);
        QCOMPARE(status(right), 200); // the accepted header again, without a new derivation
        // A wrong password, another scheme, and base64 that does not decode all give 401.
        QCOMPARE(status("\r\nAuthorization: Basic " + "prometheus:geheim"_ba.toBase64()), 401);
        QCOMPARE(status("\r\nAuthorization: Bearer abc"), 401);
        QCOMPARE(status("\r\nAuthorization: Basic !!!"), 401);

        // An empty hash means no password. With the page off, "/" is 404 while /metrics answers;
        // next it is the other way round.
        server.apply({ u"127.0.0.1"_s, QString(), false, true, QString() });
        QCOMPARE(server.answer("GET / HTTP/1.1\r\nHost: 127.0.0.1").status, 404);
        QCOMPARE(server.answer("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1").body, "metrics"_ba);
        server.apply({ u"127.0.0.1"_s, QString(), true, false, QString() });
        QCOMPARE(server.answer("GET / HTTP/1.1\r\nHost: 127.0.0.1").body, "page"_ba);
        QCOMPARE(server.answer("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1").status, 404);
    }

    // The hand-over is a POST of its own path, and only from this machine's own page.
    void handOverIsGuarded()
    {
        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        const Regional regional;
        Log log(clock, regional);
        int asked = 0;
        bool active = true;
        // The fourth callback performs the hand-over, and its result decides between 200 and 409.
        // asked counts how often it is reached.
        StatusServer server(log, [] { return "metrics"_ba; }, [] { return "page"_ba; }, [&] { ++asked; return active; });
        server.apply({ u"127.0.0.1"_s, QString(), true, true, QString() });
        const auto post = [&](const QByteArray &headers) { return server.answer("POST /overdragen HTTP/1.1\r\n" + headers); };
        // A POST with a local Host, with or without a matching Origin, reaches the callback and
        // gets 200.
        QCOMPARE(post("Host: 127.0.0.1:9187").status, 200);
        QCOMPARE(post("Host: 127.0.0.1:9187\r\nOrigin: http://127.0.0.1:9187").status, 200);
        QCOMPARE(asked, 2);
        // A foreign Origin or Host is refused with 403 before the callback, so asked stays 2.
        QCOMPARE(post("Host: 127.0.0.1:9187\r\nOrigin: http://evil.example").status, 403);
        QCOMPARE(post("Host: evil.example").status, 403);
        // GET on the hand-over path is 405 with Allow: POST and does not ask either.
        const HttpAnswer get = server.answer("GET /overdragen HTTP/1.1\r\nHost: 127.0.0.1");
        QCOMPARE(get.status, 405);
        QVERIFY(get.bytes().contains("\r\nAllow: POST\r\n"));
        QCOMPARE(asked, 2);
        // A false result from the callback gives 409.
        active = false;
        QCOMPARE(post("Host: 127.0.0.1").status, 409);
        QCOMPARE(asked, 3);

        server.apply({ u"127.0.0.1"_s, QString(), true, true, passwordHash(u"geheim"_s) });
        // With a password set, a POST without credentials is 401 and not asked. With user x and
        // the right password it reaches the callback and gets 409, bringing asked to 4.
        QCOMPARE(post("Host: 127.0.0.1").status, 401);
        QCOMPARE(post("Host: 127.0.0.1\r\nAuthorization: Basic " + "x:geheim"_ba.toBase64()).status, 409);
        // With the page off the hand-over path is 404 too, without asking; asked stays 4.
        server.apply({ u"127.0.0.1"_s, QString(), false, true, QString() });
        QCOMPARE(post("Host: 127.0.0.1").status, 404);
        QCOMPARE(asked, 4);
    }

    // A port that is taken is tried again every few ticks, and said once.
    void takenPortIsRetried()
    {
        // A listening socket takes the port before the status server can.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost));
        const QString port = QString::number(squatter.serverPort());
        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        const Regional regional;
        Log log(clock, regional);
        StatusServer server(log, [] { return "metrics"_ba; }, [] { return "page"_ba; });
        const StatusServer::Setup setup { u"127.0.0.1"_s, port, true, true, QString() };
        server.apply(setup);
        // Binding fails, so port() is 0 and one failure line names the address and port.
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(log.lines().constLast().contains(u"M-> Statuspagina starten mislukt op 127.0.0.1:"_s + port));
        const qsizetype lines = log.lines().size();
        // Three retry periods of applies while the port stays taken add no line: the failure is
        // logged only once.
        for (int i = 0; i < 3 * StatusServer::RetryTicks; ++i)
            server.apply(setup);
        QCOMPARE(log.lines().size(), lines);
        squatter.close();
        // Once the port is freed, at most RetryTicks applies bind it and log the address.
        for (int i = 0; i < StatusServer::RetryTicks; ++i)
            server.apply(setup);
        QCOMPARE(server.port(), quint16(port.toUInt()));
        QVERIFY(log.lines().constLast().endsWith(u"M-> Statuspagina en metrics op http://127.0.0.1:"_s + port + u'/'));
    }

    // Unknown paths, oversized requests and a flood of connections are answered or refused;
    // the link goes on and the descriptors come back.
    void badRequestsLeaveTheLinkAlone()
    {
        Running running;
        const quint16 metricsPort = running.metricsPort;
        const Site &site = running.site;
        Gateway &g = running.g;
        TestHost host(site.port);
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000 - "));
        host.take();
        QVERIFY(get(metricsPort, "/metrics").startsWith("HTTP/1.1 200"));
        // The baseline is taken after one metrics request has been served.
        const int descriptors = openDescriptors();

        QVERIFY(get(metricsPort, "/geheim").startsWith("HTTP/1.1 404"));
        // A 1 MiB header line: the server either drops the connection, leaving the answer empty,
        // or answers 431.
        const QByteArray huge = httpGet(metricsPort, "GET /metrics HTTP/1.1\r\nX-Big: " + QByteArray(1 << 20, 'x') + "\r\n\r\n");
        QVERIFY2(huge.isEmpty() || huge.startsWith("HTTP/1.1 431 "), huge.left(200).constData());
        // A request that comes in pieces is answered once whole, with the body's length.
        {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, metricsPort);
            QVERIFY(s.waitForConnected(5000));
            // The head arrives in three writes 50 ms apart. Nothing may be answered before the
            // blank line that ends it.
            s.write("GET /metr");
            s.flush();
            QTest::qWait(50);
            s.write("ics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            s.flush();
            QTest::qWait(50);
            QCOMPARE(s.bytesAvailable(), 0);
            s.write("\r\n");
            QByteArray answer;
            QVERIFY(QTest::qWaitFor([&] { answer += s.readAll(); return s.state() == QAbstractSocket::UnconnectedState; }, 5000));
            answer += s.readAll();
            QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
            QVERIFY(answer.contains("\r\nContent-Length: " + QByteArray::number(body(answer).size()) + "\r\n"));
        }

        // A thousand connections are opened and left idle. Meanwhile the link must still
        // acknowledge an event.
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 1000; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            flood.back()->connectToHost(QHostAddress::LocalHost, metricsPort);
        }
        QTest::qWait(500);
        QVERIFY(deliver(g.log(), host, "[RS2_EV,356000000000012,EST,1]"));
        QTRY_COMPARE(host.received, "[RS2_EV_ACK]"_ba);
        host.take();
        // Closing them all must give back their descriptors, allowing two of slack, and the
        // endpoint must answer again, each within 10 s.
        flood.clear();

        QTRY_VERIFY_WITH_TIMEOUT(get(metricsPort, "/metrics").startsWith("HTTP/1.1 200"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(openDescriptors() <= descriptors + 2, 10000);
        // A connection test still gets its alive answer after the flood.
        QVERIFY(deliver(g.log(), host, "[RS2_CONN_TEST]"));
        QTRY_COMPARE(host.received, "[RS2_CONN_ALIVE]"_ba);
    }

    // The settings move the endpoint at the next tick; an empty port switches it off, a bad one
    // is logged as a failure.
    void settingsMoveTheEndpoint()
    {
        Site site;
        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        QCOMPARE(g.settings().MetricsAddress, u"127.0.0.1"_s);
        QVERIFY(g.settings().MetricsPort.isEmpty());
        g.show();
        g.RamQOutTimerTimer();
        QCOMPARE(g.statusServer().port(), quint16(0));

        const quint16 first = fixture::freePort();
        // A port in the settings takes effect at the next tick. Moving to another port closes the
        // first, whose get then comes back empty.
        g.settings().MetricsPort = QString::number(first);
        g.RamQOutTimerTimer();
        QVERIFY(get(first, "/metrics").startsWith("HTTP/1.1 200"));
        const quint16 second = fixture::freePort();
        g.settings().MetricsPort = QString::number(second);
        g.RamQOutTimerTimer();
        QVERIFY(get(second, "/metrics").startsWith("HTTP/1.1 200"));
        QVERIFY(get(first, "/metrics").isEmpty());

        // A port that is not a number stops the server and logs why.
        g.settings().MetricsPort = u"poort"_s;
        g.RamQOutTimerTimer();
        QCOMPARE(g.statusServer().port(), quint16(0));
        QVERIFY(g.log().lines().constLast().endsWith(u"M-> Statuspagina starten mislukt: 127.0.0.1:poort is geen adres met poort"_s));
        // Clearing the port switches the endpoint off.
        g.settings().MetricsPort.clear();
        g.RamQOutTimerTimer();
        QVERIFY(get(second, "/metrics").isEmpty());
    }

    // The headless program tells the service manager when it is ready, the lamps in words,
    // that it is alive, and that it stops.
    void serviceManagerIsTold()
    {
#ifndef KORVAN_WITH_SYSTEMD
        QSKIP("built without libsystemd: no notifications");
#else
        Site site;
        NotifySocket notify;
        QProcess gateway;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // NOTIFY_SOCKET points the program at the test's datagram socket, and a WATCHDOG_USEC of
        // 30 s asks for keep-alive pings. Waiting for two WATCHDOG=1 messages shows the pings
        // repeat.
        env.insert(u"NOTIFY_SOCKET"_s, notify.path);
        env.insert(u"WATCHDOG_USEC"_s, u"30000000"_s);
        gateway.setProcessEnvironment(env);
        gateway.setProcessChannelMode(QProcess::MergedChannels);
        gateway.start(QStringLiteral(KORVAN_PROGRAM), { u"--headless"_s, u"--dir"_s, site.dir.path() });
        QVERIFY(gateway.waitForStarted());
        QList<QByteArray> told;
        QVERIFY(QTest::qWaitFor([&] {
            told += notify.messages();
            return told.count("WATCHDOG=1") >= 2;
        }, 15000));
        // The first message joins READY=1 and the first status in one datagram.
        QCOMPARE(told.first(), "READY=1\nSTATUS=database up, listener on port " + QByteArray::number(site.port) + ", no host");
        TestHost host(site.port);
        // The host's arrival changes the status, once.
        const QByteArray withHost = "STATUS=database up, listener on port " + QByteArray::number(site.port) + ", host 127.0.0.1";
        QVERIFY(QTest::qWaitFor([&] {
            told += notify.messages();
            return told.contains(withHost);
        }, 15000));
        // askToStop ends the program, which must send STOPPING=1 before it exits. Each status text
        // was sent once, not again with every ping.
        askToStop(gateway);
        QVERIFY(gateway.waitForFinished(15000));
        told += notify.messages();
        QVERIFY2(told.contains("STOPPING=1"), told.join('|').constData());
        QCOMPARE(told.count("READY=1\nSTATUS=database up, listener on port " + QByteArray::number(site.port) + ", no host"), 1);
        QCOMPARE(told.count(withHost), 1);
#endif
    }

    // With standard output on the journal, each line carries its priority and nothing else
    // changes, but for a text with line breaks (a received CR LF): it stays one entry.
    void journalGetsPriorities()
    {
#ifndef Q_OS_UNIX
        QSKIP("the journal is Linux's");
#else
        // MetricsPort_Text "poort" makes starting the status page fail, so at least one warning
        // line is written.
        Site site("    <MetricsPort_Text>poort</MetricsPort_Text>\r\n");
        const QString outPath = site.dir.filePath(u"stdout.txt"_s);
        QFile(outPath).open(QIODevice::WriteOnly);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(outPath).constData(), &st) == 0);
        QProcess gateway;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // JOURNAL_STREAM holds the device and inode of the output file. The program therefore
        // takes its standard output for the journal and prefixes each line with its priority.
        env.insert(u"JOURNAL_STREAM"_s, u"%1:%2"_s.arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
        gateway.setProcessEnvironment(env);
        gateway.setStandardOutputFile(outPath, QIODevice::Append);
        gateway.start(QStringLiteral(KORVAN_PROGRAM), { u"--headless"_s, u"--dir"_s, site.dir.path() });
        QVERIFY(gateway.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] {
            QFile f(outPath);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("normaal ingeschakeld op poort");
        }, 15000));
        QTcpSocket host;
        host.connectToHost(QHostAddress::LocalHost, site.port);
        QVERIFY(host.waitForConnected(5000));
        // A received text ending in CR LF, which must stay one journal entry.
        host.write("[RS2_CONN_REQ]\r\n");
        QVERIFY(QTest::qWaitFor([&] {
            QFile f(outPath);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("RS2 Host verbinding");
        }, 15000));
        askToStop(gateway);
        QVERIFY(gateway.waitForFinished(15000));

        QFile f(outPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        const QList<QByteArray> lines = all.split('\n');
        int warnings = 0;
        int infos = 0;
        for (const QByteArray &line : lines) {
            // The empty piece after the last newline and the version banner, which carries no
            // prefix, are skipped.
            if (line.isEmpty() || line.startsWith("Ludor Korvan Tim koppeling - v"))
                continue;
            // In this run every line with "mislukt" is a failure, so it must carry <4>; all other
            // lines carry <6>.
            const bool failure = line.contains("mislukt");
            QVERIFY2(line.startsWith(failure ? "<4>" : "<6>"), line.constData());
            (failure ? warnings : infos)++;
            // The text after the prefix is the log line as the window shows it: stamp, text.
            QVERIFY2(QRegularExpression(u"^<\\d>\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "_s).match(QString::fromLatin1(line)).hasMatch(),
                     line.constData());
        }
        QVERIFY2(warnings >= 1 && infos >= 2, all.constData());
        // The received CR LF shows as the four characters \r\n inside one line, not as a line
        // break that would split the entry.
        QVERIFY2(QRegularExpression(u"\n<6>\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d <-- \\[RS2_CONN_REQ\\]\\\\r\\\\n\n"_s)
                     .match(QString::fromLatin1(all))
                     .hasMatch(),
                 all.constData());
#endif
    }

    // The application-wide handler's texts are errors.
    void handlerLinesAreErrors()
    {
        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        Regional regional;
        Log log(clock, regional);
        ApplicationErrors errors(log, nullptr);
        QList<Log::Priority> priorities;
        // linesAdded carries each batch's priority. The handler's text must come as Error, while a
        // plain Logger line comes as Info.
        connect(&log, &Log::linesAdded, this, [&](const QStringList &, Log::Priority p) { priorities << p; });
        errors.handle(KorvanError(u"Onverwachte fout"_s));
        log.Logger(u"M-> gewone regel"_s);
        QCOMPARE(priorities, QList<Log::Priority>({ Log::Priority::Error, Log::Priority::Info }));
    }
};

// Unlike the log tests, this file starts the full application setup that QTEST_MAIN provides.
QTEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
