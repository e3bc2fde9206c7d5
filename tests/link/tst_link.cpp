// The host link over real loopback TCP: a real client socket talks to the listener.
#include "app/applicationerrors.h"
#include "config/settings.h"
#include "link/hostserver.h"
#include "link/inbound.h"
#include "link/linkstate.h"
#include "log/log.h"
#include "support/recorders.h"
#include "support/testhost.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// The default address each Host connects from; expected log lines end with it.
const QString Local = QStringLiteral("127.0.0.1");
// A second loopback address, so that two hosts in one test can be told apart by address.
const QString Other = QStringLiteral("127.0.0.2");

// Everything the link needs, wired as the gateway wires it, listening on a free port.
struct Fixture
{
    // A fixed clock keeps the time stamps and the checkpoint file names the same on every run.
    FixedClock clock { QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)) };
    Regional regional;
    // Checkpoint files go into this directory, which is removed together with the fixture.
    QTemporaryDir dir;
    Log log { clock, regional };
    LinkState link;
    Settings settings;
    RecordingNotifier status;
    ApplicationErrors errors { log };
    RecordingWork work;
    // Members are built in declaration order, so the dispatcher and server are built after
    // everything they reference. They are destroyed in reverse order, so the server goes first.
    InboundDispatcher dispatcher { log, link, settings, errors, work, clock, regional };
    HostServer server { log, link, settings, status, errors, dispatcher, regional };

    Fixture()
    {
        // The machine name is the second part of the banner, as in "[CONNECT_2000 - disp01]".
        regional.machineName = QStringLiteral("disp01");
        // The log directory is set before the server starts, so the accept checkpoint of any test
        // already writes into the temporary directory.
        log.setLogDir(dir.path());
        // Port 0 lets the system pick a free port; tests read it back through server.port().
        server.start(0);
    }

    // The log without its stamps, from line `from` on.
    QStringList texts(qsizetype from = 0) const
    {
        // Reads log.lines() afresh on each pass, so a later call also sees lines logged since the
        // last call.
        QStringList out;
        for (qsizetype i = from; i < log.lines().size(); ++i)
            out.append(log.lines()[i].mid(15));
        return out;
    }
    // Searches the whole log, so a test can wait for a line without knowing its position.
    bool logged(const QString &text) const { return texts().contains(text); }
    // Lists only regular files, which are the checkpoint files written into the log directory.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
};

// A host connected to the fixture's listener.
struct Host : TestHost
{
    // `from`: the loopback address the host connects from.
    explicit Host(Fixture &f, const QString &from = Local) : TestHost(f.server.port(), from) {}
};

// Passes the fixture's log to the support helper, so tests hand over the fixture alone.
bool deliver(Fixture &f, Host &host, const QByteArray &bytes)
{
    return deliver(f.log, host, bytes);
}

// Same as deliver; in the tests `before` ends up holding the bytes the host got, which are
// compared with the expected reply.
bool roundTrip(Fixture &f, Host &host, QByteArray &before)
{
    return roundTrip(f.log, host, before);
}

// The banner for the default RamID and the machine name set in Fixture; bannerUsesRamId shows that
// the first part follows RamID.
QByteArray banner()
{
    return "[CONNECT_2000 - disp01]";
}

} // namespace

// Each slot builds its own Fixture, so no listener, log or link state carries from one test to the
// next.
class TestLink : public QObject
{
    Q_OBJECT
private slots:
    // A single connecting host gets the banner, becomes the only listed connection and the
    // recorded host, lights the driver lamp and causes exactly one status message.
    void bannerAndConnectionList()
    {
        Fixture f;
        Host host(f);
        QTRY_COMPARE(host.received, banner());
        QCOMPARE(f.link.connections(), QStringList { Local });
        QVERIFY(f.link.driverLamp());
        QCOMPARE(f.link.hostAddress(), Local);
        // Nothing but the accept line is logged for the banner.
        QCOMPARE(f.texts(), QStringList { "M-> Verbinding opgebouwd -> 127.0.0.1" });
        QCOMPARE(f.status.messages, QStringList { "Ludor Korvan TIM / RAMSERV koppeling actief" });
    }

    // The banner is sent on accept, so RamID must be set before the Host connects.
    void bannerUsesRamId()
    {
        Fixture f;
        f.settings.RamID = QStringLiteral("CONNECT_PE");
        Host host(f);
        QTRY_COMPARE(host.received, QByteArray("[CONNECT_PE - disp01]"));
    }

    // Columns: the message, the expected reply, the row's log text before the address, whether the
    // row records the sender as host, and the expected work call, if any.
    void everyRow_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reply"); // empty: nothing sent
        QTest::addColumn<QString>("log");      // followed by the address
        QTest::addColumn<bool>("host");
        QTest::addColumn<QString>("work");
        QTest::newRow("2") << QByteArray("[RS2_RGD_REQ_ACK]") << QByteArray() << "M-> Host RS2 RGD ACK ontvangst -> " << true << "";
        // The work call lists the message fields joined by '|'.
        QTest::newRow("3") << QByteArray("[RS2_RGD,0042,x,5213.1,00512.2]") << QByteArray("[RS2_RGD_ACK]") << "M-> Host RS2 RGD POSITIE ontvangst -> " << true << "position RS2_RGD|0042|x|5213.1|00512.2";
        QTest::newRow("4") << QByteArray("[RS2_COMM_STOP]") << QByteArray("[RS2_COMM_STOP_ACK]") << "M-> Host RS2 COMMUNICATION STOP ontvangst -> " << true << "";
        // An event's work call also carries the sender's address after the fields.
        QTest::newRow("5") << QByteArray("[RS2_EV,356,BOB,12]") << QByteArray("[RS2_EV_ACK]") << "M-> Host event ontvangst -> " << true << "event RS2_EV|356|BOB|12 127.0.0.1";
        QTest::newRow("6") << QByteArray("[RS2_COMM_START]") << QByteArray("[RS2_COMM_START_ACK]") << "M-> RS2 Host COMMUNICATION RESTART ontvangst -> " << true << "";
        QTest::newRow("7") << QByteArray("[RS2_CONN_TEST]") << QByteArray("[RS2_CONN_ALIVE]") << "M-> Host verbindingstest  -> " << true << "";
        QTest::newRow("8") << QByteArray("[RS2_CONN_REQ]") << QByteArray("[RS2_CONN]") << "M-> RS2 Host verbinding -> " << true << "";
        // Rows 9 and 10 are the only rows that leave HostAddress alone; they are followed up in
        // rowsThatDoNotRecordTheHost.
        QTest::newRow("9") << QByteArray("[RS2_DISCONN_REQ]") << QByteArray("[RS2_DISCONN]") << "M-> RS2 Host verzoek verbreking -> " << false << "";
        QTest::newRow("10") << QByteArray("[RS2_DISCONN_ACK]") << QByteArray() << "M-> Host verbreking aanvaard -> " << false << "";
        QTest::newRow("11") << QByteArray("[RS2_RESET_ALL_ACK]") << QByteArray() << "M-> Host RESET QUEUE aanvaard -> " << true << "";
        QTest::newRow("12") << QByteArray("[RS2_RST_REQ_ACK]") << QByteArray() << "M-> Host RS2 RST ACK -> " << true << "";
        QTest::newRow("13") << QByteArray("[RS2_SOF_REQ_ACK]") << QByteArray() << "M-> Host RS2 SOFT REL -> " << true << "";
        QTest::newRow("14") << QByteArray("[RS2_GR2_ADAP_TACK,1]") << QByteArray("[RS2_EV_ACK]") << "M-> Host TIM ADAP_TACK ACK -> " << true << "";
        QTest::newRow("15") << QByteArray("[RS2_GR2_ADAP_NACK,1]") << QByteArray("[RS2_EV_ACK]") << "M-> Host TIM ADAP_NACK ACK -> " << true << "";
        QTest::newRow("16") << QByteArray("[RS2_GRO_DELRIT_ACK,1]") << QByteArray("[RS2_EV_ACK]") << "Host TIM DELRIT ACK -> " << true << "";
        QTest::newRow("17") << QByteArray("[RS2_GRO_DELRIT_NACK,1]") << QByteArray("[RS2_EV_ACK]") << "M-> Host TIM DELRIT NACK -> " << true << "";
        QTest::newRow("19") << QByteArray("[RS2_CONN_ALIVE]") << QByteArray() << "M-> Host verbinding bevestigd -> " << true << "";
        QTest::newRow("20") << QByteArray("[RS2_CHAT_ACK]") << QByteArray() << "M-> RS2 Host chat opdracht bevestigd -> " << true << "";
        QTest::newRow("21") << QByteArray("[RS2_VRY_ACK]") << QByteArray() << "M-> RS2 Host chatbericht bevestigd -> " << true << "";
        QTest::newRow("22") << QByteArray("[RS2_VRY_NACK]") << QByteArray() << "M-> RS2 Host chatbericht NACK bevestigd -> " << true << "";
        QTest::newRow("23") << QByteArray("[RS2_RIT_ACK]") << QByteArray() << "M-> RS2 Host ritopdracht bevestigd -> " << true << "";
        QTest::newRow("24") << QByteArray("[RS2_GRO_DEL_NACK,1]") << QByteArray("[RS2_EV_ACK]") << "M-> RS2 Host GRO_DEL_NACK ontvangen -> " << true << "";
        QTest::newRow("25") << QByteArray("[RS2_GRO_DEL_ACK,1]") << QByteArray("[RS2_EV_ACK]") << "M-> RS2 Host GRO_DEL_ACK ontvangen -> " << true << "";
        QTest::newRow("26") << QByteArray("[RS2_GRO_ACK,1]") << QByteArray() << "M-> RS2 Host routeopdracht bevestigd  -> " << true << "";
        QTest::newRow("27") << QByteArray("[RS2_GRO_TACK,1]") << QByteArray("[RS2_EV_ACK]") << "RS2 Host routeopdracht TACK -> " << true << "";
        QTest::newRow("28") << QByteArray("[RS2_GRO_BEL,1]") << QByteArray("[RS2_EV_ACK]") << "M-> RS2 Host opdracht GRO_BEL -> " << true << "";
        // The refusal rows hand only the number field to the work, so "refusal 0042".
        QTest::newRow("30") << QByteArray("[RS2_NOTRANSFER,0042]") << QByteArray("[RS2_NOTRANSFER_ACK]") << "M-> RS2 Host NO TRANSFER ontvangst " << true << "refusal 0042";
        QTest::newRow("31") << QByteArray("[RS2_UNKNOWN_CAR,0042]") << QByteArray("[RS2_UNKNOWN_CAR_ACK]") << "M-> RS2 Host RS2 UNKNOWN CAR ontvangst " << true << "refusal 0042";
        QTest::newRow("32") << QByteArray("[GRO_UNKNOWN_CAR,0042]") << QByteArray("[GRO_UNKNOWN_CAR_ACK]") << "M-> RS2 Host GRO UNKNOWN CAR ontvangst om " << true << "refusal 0042";
        QTest::newRow("33") << QByteArray("[RS2_GRO_TNACK,0042,9]") << QByteArray("[RS2_EV_ACK]") << "M-> RS2 Host opdracht TNACK -> " << true << "refusal 0042";
    }
    // Runs one row of everyRow_data through a live connection and checks the host address, the
    // work, the reply and the log lines for it.
    void everyRow()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        QFETCH(QString, log);
        QFETCH(bool, host);
        QFETCH(QString, work);

        // Two hosts: the message comes from the second while the first is the recorded one,
        // so a row that records the host must move HostAddress.
        Fixture f;
        // Each host waits for its banner and then take() clears what it received, so later
        // comparisons see only the reply.
        Host other(f, Other);
        QTRY_COMPARE(other.received, banner());
        other.take();
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // Other is recorded first, so a row that records the host visibly moves HostAddress to
        // Local.
        f.link.setHostAddress(Other);
        // Only log lines written after this point are compared, which skips the two accept lines.
        const qsizetype from = f.log.lines().size();

        QVERIFY(deliver(f, h, message));
        QCOMPARE(f.link.hostAddress(), host ? Local : Other);
        // An empty work column means the row must make no work call at all.
        QCOMPARE(f.work.calls, work.isEmpty() ? QStringList() : QStringList { work });
        QByteArray sent;
        QVERIFY(roundTrip(f, h, sent));
        QCOMPARE(sent, reply);
        // The reply goes only to the sending connection, never to the other host.
        QVERIFY(other.received.isEmpty());

        // Expected order: the receive line, the sender address, the message, then the row's text
        // with the address; a reply adds the send address and the reply text.
        QStringList expected { "<-- " + QString::fromLatin1(message), "M-> " + Local, "M-> " + QString::fromLatin1(message),
                               log + Local };
        if (!reply.isEmpty())
            expected << "--> " + Local << "--> " + QString::fromLatin1(reply);
        // Only the leading lines are compared, so lines logged later by the round trip do not
        // matter.
        QCOMPARE(f.texts(from).mid(0, expected.size()), expected);
        // After the round trip the dispatcher's first field is RS2_CONN_TEST for every row, so the
        // round trip's own message was the last one parsed.
        QCOMPARE(f.dispatcher.fields().constFirst(), QStringLiteral("RS2_CONN_TEST"));
    }

    // Each connection cuts its own messages: halves from two hosts are never one message, and
    // a fragment ends with its connection.
    void oneReceiveBufferPerConnection()
    {
        // A connects first, so it sits at connection index 0, which receiveBuffer(0) reads.
        Fixture f;
        Host a(f, Other);
        QTRY_COMPARE(a.received, banner());
        Host b(f);
        QTRY_COMPARE(b.received, banner());
        a.take();
        b.take();

        // A's unfinished half is sent before B's whole message; B must be answered at once.
        QVERIFY(deliver(f, a, "[RS2_CONN_"));
        QVERIFY(deliver(f, b, "[RS2_CONN_REQ]"));
        QTRY_COMPARE(b.received, QByteArray("[RS2_CONN]"));
        QVERIFY(a.received.isEmpty());
        // A's fragment is still waiting in A's own buffer, untouched by B's message.
        QCOMPARE(f.server.receiveBuffer(0), QStringLiteral("[RS2_CONN_"));
        // The rest of A's message completes it, and A gets its own reply.
        QVERIFY(deliver(f, a, "REQ]"));
        QTRY_COMPARE(a.received, QByteArray("[RS2_CONN]"));
        a.take();
        b.take();

        // Half an event from A and a link test from B: B's test is answered as a test.
        QVERIFY(deliver(f, a, "[RS2_EV,356,S"));
        QVERIFY(deliver(f, b, "[RS2_CONN_TEST]"));
        QTRY_COMPARE(b.received, QByteArray("[RS2_CONN_ALIVE]"));
        QVERIFY(f.work.calls.isEmpty());

        // A closes with its half; the next connection starts clean.
        a.socket.disconnectFromHost();
        // A's close is noticed asynchronously, so the test waits until one connection is left.
        QTRY_COMPARE(f.server.connectionCount(), 1);
        // C comes from A's address and must not inherit A's half event.
        Host c(f, Other);
        QTRY_COMPARE(c.received, banner());
        c.take();
        const qsizetype from = f.log.lines().size();
        QVERIFY(deliver(f, c, "[RS2_CONN_TEST]"));
        QTRY_COMPARE(c.received, QByteArray("[RS2_CONN_ALIVE]"));
        // The first line of C's read is the test alone, so A's fragment was dropped with A.
        QCOMPARE(f.texts(from).constFirst(), QStringLiteral("<-- [RS2_CONN_TEST]"));
        QVERIFY(f.work.calls.isEmpty());
    }

    // A host that AllowedHosts does not name is closed before the banner; nothing else changes.
    void refusedAddress()
    {
        Fixture f;
        // Entries have spaces around them; Local is listed and Other is not.
        f.settings.AllowedHosts = QStringLiteral(" 192.0.2.9 , 127.0.0.1");
        Host allowed(f);
        QTRY_COMPARE(allowed.received, banner());
        // A HostAddress that no connection has, so the test shows that the refused connection
        // leaves it alone.
        f.link.setHostAddress(QStringLiteral("192.0.2.9"));
        // A snapshot of the status messages, so the test shows that the refused connection adds
        // none.
        const QStringList status = f.status.messages;
        const qsizetype from = f.log.lines().size();

        Host refused(f, Other);
        // The server closes the refused socket, and the client sees it reach UnconnectedState with
        // no banner.
        QTRY_COMPARE(refused.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(refused.received.isEmpty());
        QCOMPARE(f.texts(from), QStringList { "M-> Verbinding geweigerd -> " + Other });
        QCOMPARE(f.link.connections(), QStringList { Local });
        QCOMPARE(f.link.hostAddress(), QStringLiteral("192.0.2.9"));
        QCOMPARE(f.server.connectionCount(), 1);
        QCOMPARE(f.status.messages, status);
    }

    // ListenAddress is read when the server starts, so the test stops the server, changes the
    // setting and starts it again.
    void listenAddress()
    {
        Fixture f;
        f.server.stop();
        f.settings.ListenAddress = Other;
        f.server.start(0);
        QTcpSocket direct;
        direct.connectToHost(Local, f.server.port());
        QVERIFY(!direct.waitForConnected(2000));
        Host h(f, Other);
        // The Host's first attempt is aborted and made again to Other, the only address that is
        // listening now.
        h.socket.abort();
        h.socket.connectToHost(Other, f.server.port());
        QTRY_COMPARE(h.received, banner());

        f.server.stop();
        // An unparsable ListenAddress makes start throw KorvanError and leaves the server not
        // listening.
        f.settings.ListenAddress = QStringLiteral("not an address");
        QVERIFY_THROWS_EXCEPTION(KorvanError, f.server.start(0));
        QVERIFY(!f.server.isListening());
    }

    // A socket that is closed by the time it is accepted is not left in the list.
    void closedOnAccept()
    {
        Fixture f;
        // A socket that never connected is unconnected when accepted; accept must not list it or
        // light the lamp.
        auto *socket = new QTcpSocket;
        f.server.accept(socket);
        QCOMPARE(f.server.connectionCount(), 0);
        QVERIFY(f.link.connections().isEmpty());
        QVERIFY(!f.link.driverLamp());
    }

    // Every accepted host connection probes a silent peer: after 10 s, every 5 s, 3 times.
    void acceptedConnectionsKeepAlive()
    {
        Fixture f;
        // A plain QTcpServer supplies a really connected socket without going through the
        // fixture's listener.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(listener.waitForNewConnection(5000));
        QTcpSocket *socket = listener.nextPendingConnection();
        // An accepted socket is a child of the QTcpServer; clearing the parent stops the listener
        // from deleting it.
        socket->setParent(nullptr);
        f.server.accept(socket);
        QCOMPARE(f.server.connectionCount(), 1);
        // Qt's keep-alive option must be on for every accepted connection.
        QCOMPARE(socket->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);
#ifdef Q_OS_LINUX
        // Reads an int TCP option straight from the descriptor; the value stays -1 if getsockopt
        // fails.
        const auto option = [&](int name) {
            int value = -1;
            socklen_t size = sizeof(value);
            getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, name, &value, &size);
            return value;
        };
        // Idle time 10 s, probe interval 5 s and 3 probes, matching the comment above the test.
        QCOMPARE(option(TCP_KEEPIDLE), 10);
        QCOMPARE(option(TCP_KEEPINTVL), 5);
        QCOMPARE(option(TCP_KEEPCNT), 3);
#endif
    }

    // Rows that do not record the host leave HostAddress where it was.
    void rowsThatDoNotRecordTheHost()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // An address no connection has, so any row that records the host would replace it.
        f.link.setHostAddress(QStringLiteral("192.0.2.1"));
        // A disconnect request is answered but does not record the sender.
        h.send("[RS2_DISCONN_REQ]");
        QTRY_COMPARE(h.received, QByteArray("[RS2_DISCONN]"));
        QCOMPARE(f.link.hostAddress(), QStringLiteral("192.0.2.1"));
        h.send("[RS2_DISCONN_ACK]");
        QTRY_VERIFY(f.logged("M-> Host verbreking aanvaard -> 127.0.0.1"));
        QCOMPARE(f.link.hostAddress(), QStringLiteral("192.0.2.1"));
        // The connection stays open.
        QCOMPARE(h.socket.state(), QAbstractSocket::ConnectedState);
        // RS2_VRY_ACK does record the sender, so HostAddress moves to Local once the message has
        // been handled.
        h.send("[RS2_VRY_ACK]");
        QTRY_COMPARE(f.link.hostAddress(), Local);
    }

    // "[RS2_CONN]" is exactly ten bytes; nothing else is sent with it.
    void connReqLogsInOrderAndSendsTenBytes()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        const qsizetype from = f.log.lines().size();
        h.send("[RS2_CONN_REQ]");
        QTRY_COMPARE(h.received, QByteArray("[RS2_CONN]"));
        // The receive line, the sender address and the message come before the row's text, and the
        // two send lines come last.
        QCOMPARE(f.texts(from), QStringList({ "<-- [RS2_CONN_REQ]", "M-> 127.0.0.1", "M-> [RS2_CONN_REQ]",
                                              "M-> RS2 Host verbinding -> 127.0.0.1", "--> 127.0.0.1", "--> [RS2_CONN]" }));
        // log.received() keeps the raw text of each read.
        QCOMPARE(f.log.received(), QStringList { "[RS2_CONN_REQ]" });
        // A complete message leaves nothing behind in the receive buffer.
        QCOMPARE(f.server.receiveBuffer(0), QString());
    }

    void splitAcrossReadsAndSeveralInOneWrite()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // Without its closing bracket the event is kept in the buffer, while the read is already
        // listed once.
        h.send("[RS2_EV,356,S");
        QTRY_COMPARE(f.log.received().size(), 1);
        QCOMPARE(f.server.receiveBuffer(0), QStringLiteral("[RS2_EV,356,S"));
        h.send("V1,1]");
        QTRY_COMPARE(h.received, QByteArray("[RS2_EV_ACK]"));
        // The second read logs the whole buffer, leftovers included, and lists only its own text.
        QVERIFY(f.logged(QStringLiteral("<-- [RS2_EV,356,SV1,1]")));
        QCOMPARE(f.log.received(), QStringList({ "[RS2_EV,356,S", "V1,1]" }));
        h.take();

        // Three messages in one write are answered in order; the replies arrive back to back with
        // no separators.
        h.send("[RS2_CONN_TEST]\r\n[RS2_CONN_TEST]\r\n[RS2_CONN_REQ]\r\n");
        QTRY_COMPARE(h.received, QByteArray("[RS2_CONN_ALIVE][RS2_CONN_ALIVE][RS2_CONN]"));
        QCOMPARE(f.server.receiveBuffer(0), QString());
        // The logged message keeps the carriage return of the CRLF.
        QVERIFY(f.logged(QStringLiteral("M-> [RS2_CONN_TEST]\r")));
    }

    void unknownTagAndNoTransferCes()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // An unknown tag is answered with [NO_REPLY].
        h.send("[RS2_SOMETHING,1]");
        QTRY_COMPARE(h.received, QByteArray("[NO_REPLY]"));
        h.take();
        // RS2_NOTRANSFER_CES shares the start of RS2_NOTRANSFER but is not treated as it: it gets
        // [NO_REPLY] and no work.
        h.send("[RS2_NOTRANSFER_CES,0042]");
        QTRY_COMPARE(h.received, QByteArray("[NO_REPLY]"));
        QVERIFY(f.work.calls.isEmpty());
    }

    // The reset report empties the log and leaves the message as its only line, before the
    // two lines of the reply.
    void resetReportResetsTheLog()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        h.send("[RS2_RST,1,2]");
        QTRY_COMPARE(h.received, QByteArray("[RS2_RST_ACK]"));
        // The first line is compared raw, without texts(), because after the reset it is the bare
        // message with no stamp to strip.
        QCOMPARE(f.log.lines().first(), QStringLiteral("[RS2_RST,1,2]"));
        // Everything after that line is the reply's two send lines.
        QCOMPARE(f.texts(1), QStringList({ "--> 127.0.0.1", "--> [RS2_RST_ACK]" }));
    }

    void failingWorkSendsNoReply()
    {
        Fixture f;
        // failWith makes the work fail with this text.
        f.work.failWith = QStringLiteral("[DBNETLIB] verbinding verbroken");
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        QVERIFY(deliver(f, h, "[RS2_EV,356,BOB,12]"));
        QByteArray sent;
        QVERIFY(roundTrip(f, h, sent));
        // A failed work call sends nothing back, not even the acknowledgement.
        QCOMPARE(sent, QByteArray());
        // The failure text is logged after the usual "M-> " prefix.
        QVERIFY(f.logged(QStringLiteral("M-> [DBNETLIB] verbinding verbroken")));
        // The failed message is not kept for a retry; the buffer is empty.
        QCOMPARE(f.server.receiveBuffer(0), QString());
    }

    void unloadingAcknowledgesFirst()
    {
        Fixture f;
        // Loosmelden must be on for RS2_GRO_LOOS to be handled as an unloading.
        f.settings.Loosmelden = true;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        h.send("[RS2_GRO_LOOS,0042,12345678]");
        // The acknowledgement comes first, then a delete order with the message's number and
        // DELRIT before its second field.
        QTRY_COMPARE(h.received, QByteArray("[RS2_EV_ACK][RS2_GRO_DELRIT,0042,DELRIT12345678]"));
        // The work gets only the number, followed by an empty second part after the '|'.
        QCOMPARE(f.work.calls, QStringList { "unloading 0042|" });
        // This line carries the fixed clock's time and the sender's address.
        QVERIFY(f.logged(QStringLiteral("M-> *20:48:16-127.0.0.1")));

        // When the unloading fails, neither the acknowledgement nor the delete order is sent.
        f.work.failWith = QStringLiteral("kapot");
        h.take();
        QVERIFY(deliver(f, h, "[RS2_GRO_LOOS,0042,87654321]"));
        QByteArray sent;
        QVERIFY(roundTrip(f, h, sent));
        QCOMPARE(sent, QByteArray());
    }

    void overlongBufferIsEmptied()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // An opening bracket and 70000 bytes with no closing bracket, so no message can ever be
        // cut from the buffer.
        h.send("[" + QByteArray(70000, 'x'));
        // The wait ends when the overlong buffer has been emptied after the read was listed.
        QTRY_VERIFY(f.server.receiveBuffer(0).isEmpty() && !f.log.received().isEmpty());
        QVERIFY(f.texts().last().startsWith(QStringLiteral("M-> Ontvangstbuffer geleegd")));
        QByteArray sent;
        // After emptying its buffer the connection is still open and answers.
        QVERIFY(roundTrip(f, h, sent));
    }

    void disconnectKeepsHostAddress()
    {
        Fixture f;
        auto h = std::make_unique<Host>(f);
        QTRY_COMPARE(h->received, banner());
        h->socket.disconnectFromHost();
        // The close is noticed asynchronously, so the test waits for its log line.
        QTRY_VERIFY(f.logged(QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")));
        QVERIFY(f.link.connections().isEmpty());
        QVERIFY(!f.link.driverLamp());
        // A disconnect unlists the host and turns off the lamp but keeps HostAddress.
        QCOMPARE(f.link.hostAddress(), Local);
        QCOMPARE(f.server.connectionCount(), 0);
        QCOMPARE(f.status.messages.last(), QStringLiteral("Ludor Korvan TIM/RAMSERV server normaal uitgeschakeld"));
    }

    // Two connections from one address share one entry; the second takes HostAddress. A host
    // that reconnected before its old connection's close was noticed stays listed, lit and
    // reachable when the old one closes; the address goes with its last connection.
    void secondClientTakesHostAddress()
    {
        Fixture f;
        Host first(f);
        QTRY_COMPARE(first.received, banner());
        // An address no connection has, so the second accept visibly takes HostAddress back to
        // Local.
        f.link.setHostAddress(QStringLiteral("192.0.2.1"));
        Host second(f);
        QTRY_COMPARE(second.received, banner());
        QCOMPARE(f.link.hostAddress(), Local);
        QCOMPARE(f.link.connections(), QStringList { Local });
        QCOMPARE(f.server.connectionCount(), 2);
        // positionOf gives the later of the two connections from Local, index 1.
        QCOMPARE(f.server.positionOf(Local), 1);
        first.take();
        second.take();
        first.socket.disconnectFromHost();
        // After the first closes, its address is still listed and the lamp stays lit, because the
        // second connection remains.
        QTRY_COMPARE(f.server.connectionCount(), 1);
        QCOMPARE(f.link.connections(), QStringList { Local });
        QVERIFY(f.link.driverLamp());
        // positionOf now gives the remaining connection, so the write reaches the second host.
        f.server.writeTo(f.server.positionOf(Local), QStringLiteral("[RS2_VRY,0012,DE2hallo]"));
        QTRY_COMPARE(second.received, QByteArray("[RS2_VRY,0012,DE2hallo]"));
        second.socket.disconnectFromHost();
        QTRY_COMPARE(f.server.connectionCount(), 0);
        QVERIFY(f.link.connections().isEmpty());
        QVERIFY(!f.link.driverLamp());
        // -1 when no connection is left for the address.
        QCOMPARE(f.server.positionOf(Local), -1);
    }

    void stopRunsTheDisconnectSteps()
    {
        // stop logs the disconnect, clears the list and closes the peer, as a close from the host
        // would.
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        f.server.stop();
        QVERIFY(!f.server.isListening());
        QVERIFY(f.logged(QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")));
        QVERIFY(f.link.connections().isEmpty());
        QTRY_COMPARE(h.socket.state(), QAbstractSocket::UnconnectedState);
    }

    void writeToPosition()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // The é arrives as the single byte 0xE9, so written text is encoded as Latin-1.
        f.server.writeTo(0, QStringLiteral("[RS2_VRY,caf\u00e9]"));
        QTRY_COMPARE(h.received, QByteArray("[RS2_VRY,caf\xE9]"));
        // Only position 0 exists; writing to position 1 throws KorvanError.
        QVERIFY_THROWS_EXCEPTION(KorvanError, f.server.writeTo(1, QStringLiteral("[X]")));
    }

    void portInUseThrows()
    {
        Fixture f;
        // A second server sharing every dependency tries the port that is already taken.
        HostServer other { f.log, f.link, f.settings, f.status, f.errors, f.dispatcher, f.regional };
        // The failed start throws KorvanError and leaves that server not listening.
        QVERIFY_THROWS_EXCEPTION(KorvanError, other.start(f.server.port()));
        QVERIFY(!other.isListening());
    }

    // The checkpoints of a read (400 before, 500 after), of accept (200) and of a disconnect
    // (500), with 450 and 401 lines in the log.
    void checkpoints()
    {
        Fixture f;
        // 450 lines before the accept: more than 200, so the accept writes a checkpoint.
        for (int i = 0; i < 450; ++i)
            f.log.Logger(QStringLiteral("x"));
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        QCOMPARE(f.files(), QStringList { "TIM0812262048161216.TXT" });
        // After the checkpoint the log starts again with the accept line alone.
        QCOMPARE(f.texts(), QStringList { "M-> Verbinding opgebouwd -> 127.0.0.1" });

        // 399 more lines on top of the accept line gives exactly 400, which is not above the
        // read's limit.
        for (int i = 0; i < 399; ++i)
            f.log.Logger(QStringLiteral("y"));
        // 400 lines: not rotated before the read.
        QFile::remove(QDir(f.dir.path()).filePath(QStringLiteral("TIM0812262048161216.TXT")));
        h.take();
        h.send("[RS2_VRY_ACK]");
        QTRY_VERIFY(f.logged(QStringLiteral("M-> RS2 Host chatbericht bevestigd -> 127.0.0.1")));
        QVERIFY(f.files().isEmpty());
        // 405 lines now: rotated before the next read; its "<-- " line starts the new log.
        h.send("[RS2_VRY_ACK]");
        QTRY_COMPARE(f.files(), QStringList { "TIM0812262048161216.TXT" });
        QTRY_COMPARE(f.texts().first(), QStringLiteral("<-- [RS2_VRY_ACK]"));

        // 450 lines at a disconnect: not rotated (more than 500 needed).
        Host second(f);
        QTRY_COMPARE(second.received, banner());
        QFile::remove(QDir(f.dir.path()).filePath(QStringLiteral("TIM0812262048161216.TXT")));
        // Filled up to 450 lines, which is not above the disconnect limit of 500.
        while (f.log.lines().size() < 450)
            f.log.Logger(QStringLiteral("z"));
        h.socket.disconnectFromHost();
        QTRY_VERIFY(f.logged(QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")));
        QVERIFY(f.files().isEmpty());
        // 501 lines at a disconnect: rotated, and the disconnect line starts the new log.
        while (f.log.lines().size() < 501)
            f.log.Logger(QStringLiteral("z"));
        second.socket.disconnectFromHost();
        QTRY_COMPARE(f.files(), QStringList { "TIM0812262048161216.TXT" });
        QCOMPARE(f.texts().constFirst(), QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1"));
    }

    // Many checkpoints in one second write the same file names; every line ever logged is
    // found afterwards, in the files or still in the log.
    void burstOfCheckpointsLosesNoLine()
    {
        Fixture f;
        QStringList logged;
        // Every line ever added to the log is collected, whether it is later kept in the log or
        // written to a file.
        QObject::connect(&f.log, &Log::linesAdded, [&](const QStringList &lines) { logged += lines; });
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        // 200 link tests, each adding several lines, cross the read limits many times within one
        // fixed second.
        for (int i = 0; i < 200; ++i)
            QVERIFY(deliver(f, h, "[RS2_CONN_TEST]"));
        QVERIFY(f.files().contains(QStringLiteral("TIM0812262048161216.TXT")));
        QStringList found = f.log.lines();
        const qsizetype kept = found.size();
        for (const QString &name : f.files()) {
            QFile file(QDir(f.dir.path()).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Files are split on CRLF; empty pieces are skipped, so a trailing line break adds
            // nothing.
            found += QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        QVERIFY(found.size() - kept > 2 * 400); // at least two checkpoints wrote into one name
        // Sorting both lists compares them as multisets: no line lost and none written twice.
        logged.sort();
        found.sort();
        QCOMPARE(found, logged);
    }

    // The second checkpoint of a read (over 500) sees the "<-- " line: a received text with
    // many line breaks pushes a view of 400 lines past it.
    void receivedTextCheckpoint()
    {
        Fixture f;
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        // Exactly 400 lines: not above the first limit, so the read is not checkpointed before.
        while (f.log.lines().size() < 400)
            f.log.Logger(QStringLiteral("x"));
        // 101 line breaks in one read take the log past 500, which triggers the second checkpoint.
        h.send(QByteArray(101, '\n'));
        // The file name's different prefix marks the checkpoint taken after the read.
        QTRY_COMPARE(f.files(), QStringList { "RAM0812262048161216.TXT" });
        // That checkpoint takes every line, the "<-- " line included, so the log is empty.
        QVERIFY(f.log.lines().isEmpty());
        QCOMPARE(f.log.received().size(), 1);
    }

    // A log directory that cannot be written: the checkpoint error is logged and the message
    // is still answered.
    void failedCheckpointStillAnswers()
    {
        Fixture f;
        // A subdirectory that does not exist, so writing the checkpoint fails.
        f.log.setLogDir(QDir(f.dir.path()).filePath(QStringLiteral("missing")));
        Host h(f);
        QTRY_COMPARE(h.received, banner());
        h.take();
        // 401 lines, so the read triggers a checkpoint before it is handled.
        while (f.log.lines().size() < 401)
            f.log.Logger(QStringLiteral("x"));
        h.send("[RS2_CONN_REQ]");
        QTRY_COMPARE(h.received, QByteArray("[RS2_CONN]"));
        // The failed checkpoint keeps all lines in the log and adds to them.
        QVERIFY(f.log.lines().size() > 401);
        // At least one line reports the log file error.
        QVERIFY(f.texts().filter(QStringLiteral("M-> Logbestand")).size() >= 1);
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication event loop, which the sockets and the QTRY_ waits
// need, without a GUI.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
