// The queue tick: the listener following RamActive and the database, the lamps, sending one
// queued message per tick, and the queue-full warning.
#include "app/applicationerrors.h"
#include "config/settings.h"
#include "db/database.h"
#include "link/hostserver.h"
#include "link/inbound.h"
#include "link/fields.h"
#include "link/linkstate.h"
#include "link/orderreplies.h"
#include "link/resends.h"
#include "link/outqueue.h"
#include "log/log.h"
#include "notify/datagram.h"
#include "notify/notifiers.h"
#include "support/dbfixture.h"
#include "support/recorders.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds one QueueTick over real settings, database, log, listener and UDP notifier. Members
// initialise in declaration order, so the clock, regional data, temporary directory and settings
// all exist before Log and Database take them, and the tick is built last because its argument
// list names nearly every other member.
struct Fixture
{
    FixedClock clock { QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)) };
    Regional regional;
    QTemporaryDir dir;
    Settings settings;
    // The tests change these after construction and expect the next tick to see it
    // (closingFlagChangesNothing, closingWhileEventsRun), so the tick reads them live rather than
    // copying them at construction.
    bool closing = false;
    bool acting = true;
    Log log { clock, regional };
    LinkState link;
    OutgoingQueue queue;
    Database database { settings, dir.path(), clock };
    RecordingNotifier status;
    ApplicationErrors errors { log, &database };
    UdpNotifier udp { settings, errors };
    RecordingWork work; // no database work
    InboundDispatcher dispatcher { log, link, settings, errors, work, clock, regional };
    HostServer server { log, link, settings, status, errors, dispatcher, regional };
    // Braced aggregate of everything the tick works with; it must stay the last member besides the
    // workstation socket, because it needs every object it names to be built already.
    QueueTick tick { { settings, closing, acting, queue, server, link, database, log, status, udp, errors, clock, regional } };
    QUdpSocket workstation;

    // Settings are filled in here, after every member is built, so the tests depend on the tick
    // and its collaborators reading them when a tick runs, not when they are constructed.
    Fixture()
    {
        regional.machineName = u"disp01"_s;
        log.setLogDir(dir.path());
        settings.xDatabaseType = u"SQLITE"_s;
        // Creates a SQLite file in the temporary directory and uses its name as the login
        // database; switchedOffByDatabase later finds it again by listing *.sqlite files there.
        settings.xLoginDatabase = fixture::makeSqliteDatabase(dir.path(), false);
        settings.RamActive = true;
        // Settings hold the port as text; switchesOnWithTheDatabase shows that only the leading
        // digits count.
        settings.RamPoort = QString::number(fixture::freePort());
        // Port 0 lets the system pick a free port, and NotifyPort is then set to that port, so
        // every datagram the UdpNotifier sends arrives on this socket.
        workstation.bind(QHostAddress::LocalHost, 0);
        settings.NotifyAddress = u"127.0.0.1"_s;
        settings.NotifyPort = QString::number(workstation.localPort());
    }

    // One tick as the timer runs it: anything uncaught goes to the handler.
    void run() { errors.guard([&] { tick.tick(); }); }
    // Keeps each log line from character 15 onward, so tests compare only the text, which starts
    // with a marker such as "M-> " or "--> ".
    QStringList texts() const
    {
        QStringList out;
        for (const QString &l : log.lines())
            out << l.mid(15);
        return out;
    }
};

// TCP client to the tick's listener that collects every byte it receives. It connects
// asynchronously, so the tests wait with QTRY_* for the server's first bytes, then clear them
// before queueing anything.
struct Host
{
    QTcpSocket socket;
    QByteArray received;
    explicit Host(quint16 port)
    {
        // readyRead can fire several times per message or once for several; appending keeps
        // everything in order, so sendsOnePerTick can compare the concatenation of all three
        // messages.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

} // namespace

class TestQueue : public QObject
{
    Q_OBJECT
private slots:
    // The first tick opens the database and starts listening on RamPoort, logging and announcing
    // the switch-on once. The lamps lag behind by one tick.
    void switchesOnWithTheDatabase()
    {
        Fixture f;
        // Suffixing "abc" checks that the port comes from the leading digits only: for example,
        // "50123abc" chopped by 3 gives 50123, which is the port the server must use.
        f.settings.RamPoort += u"abc"_s; // the digits alone give the port
        const quint16 port = quint16(f.settings.RamPoort.chopped(3).toInt());
        f.run();
        QVERIFY(f.database.isOpen());
        QVERIFY(f.server.isListening());
        QCOMPARE(f.server.port(), port);
        // The log line carries the "M-> " marker; the status notifier receives the same text
        // without it.
        QCOMPARE(f.texts(), QStringList { u"M-> Ludor Korvan TIM server normaal ingeschakeld op poort %1"_s.arg(port) });
        QCOMPARE(f.status.messages, QStringList { u"Ludor Korvan TIM server normaal ingeschakeld op poort %1"_s.arg(port) });
        // The lamps show the state the tick found; the next tick shows both on.
        QVERIFY(!f.link.databaseLamp() && !f.link.serverLamp());
        f.run();
        QVERIFY(f.link.databaseLamp() && f.link.serverLamp());
    }

    // With closing set before the tick, nothing is opened or logged and the queued message is not
    // sent.
    void closingFlagChangesNothing()
    {
        Fixture f;
        f.closing = true;
        f.queue.append(u"[RS2_VRY,1]"_s);
        f.run();
        QVERIFY(!f.database.isOpen());
        QVERIFY(!f.server.isListening());
        QVERIFY(f.log.lines().isEmpty());
        QCOMPARE(f.queue.size(), 1);
    }

    // Clearing RamActive switches the listener off on the next tick with one status message; a
    // further tick keeps it off.
    void switchedOffBySetting()
    {
        Fixture f;
        f.run();
        QVERIFY(f.server.isListening());
        f.settings.RamActive = false;
        f.status.messages.clear();
        f.run();
        QVERIFY(!f.server.isListening());
        QCOMPARE(f.status.messages, QStringList { u"Ludor Korvan TIM server normaal uitgeschakeld"_s });
        f.run();
        QVERIFY(!f.server.isListening());
    }

    // Losing the database switches the listener off and tells the workstations; while
    // RamActive stays set the next tick opens the database again and switches it back on.
    void switchedOffByDatabase()
    {
        Fixture f;
        f.run();
        QVERIFY(f.server.isListening());
        // Closing the database and pointing the login at a missing file makes this tick see the
        // loss while any reopening fails.
        f.database.close();
        f.settings.xLoginDatabase = u"gone.sqlite"_s; // the server stays away for one tick
        f.run();
        QVERIFY(!f.server.isListening());
        QVERIFY(f.texts().contains(u"M-> Ludor Korvan TIM server uitgeschakeld (database)"_s));

        // Waits up to five seconds for the notifier's datagram and turns it back into plain text
        // with cipherDatagram and the given string. The text holds a code, the fixed clock's time
        // as digits, the machine name in upper case ("disp01" becomes "DISP01"), a 0 and a payload
        // between ## markers.
        QVERIFY(f.workstation.waitForReadyRead(5000));
        const QByteArray plain = cipherDatagram(f.workstation.receiveDatagram().data(), "vemrix");
        QCOMPARE(plain, QByteArray("1004,20261208204816,DISP01,0,##4C75646F72204B6F7276616E2054494D20736572766572207569746765736368616B656C642028646174616261736529##"));

        // The failed reopening is an error for the handler; the next due tick after the server
        // is back succeeds.
        f.run();
        // The failed reopening reaches the error handler, which logs an "M-> " line; the listener
        // stays off.
        QVERIFY(f.texts().constLast().startsWith(u"M-> "_s));
        QVERIFY(!f.server.isListening());
        // Points the login back at the real file. One second is the first wait after a failure, so
        // advancing the clock by 1000 ms makes the next tick due.
        f.settings.xLoginDatabase = QDir(f.dir.path()).entryList({ u"*.sqlite"_s }).constFirst();
        f.clock.advance(1000);
        f.run();
        QVERIFY(f.server.isListening());
    }

    // After a failed opening the ticks wait 1, 2, 4 and 8 seconds, then 10 seconds between
    // attempts, each attempt logged; the first due tick after the server is back switches on.
    void reopeningIsSpacedOut()
    {
        // Each tick that attempts an opening adds log lines; ticks that are not due add none. That
        // lets the loop record the seconds of the attempts.
        Fixture f;
        const QString real = f.settings.xLoginDatabase;
        f.settings.xLoginDatabase = u"gone.sqlite"_s;
        QList<int> attempts;
        for (int second = 0; second <= 45; ++second) {
            const qsizetype before = f.log.lines().size();
            f.run();
            if (f.log.lines().size() > before)
                attempts << second;
            f.clock.advance(1000);
        }
        // The gaps between attempts are 1, 2, 4 and 8 seconds, then 10 seconds each: 0, 1, 3, 7,
        // 15, 25, 35, 45.
        QCOMPARE(attempts, QList<int>({ 0, 1, 3, 7, 15, 25, 35, 45 }));
        QVERIFY(!f.server.isListening());

        f.settings.xLoginDatabase = real;
        // The last attempt was at 45 and the gap is now 10, so the next attempt falls due at 55;
        // at 46 the good setting is not yet tried.
        f.run(); // second 46: not due
        QVERIFY(!f.server.isListening());
        f.clock.advance(9000);
        f.run(); // second 55
        QVERIFY(f.server.isListening());
        // A success starts the spacing afresh.
        f.database.close();
        f.clock.advance(1);
        f.run();
        QVERIFY(!f.server.isListening());
        f.run();
        QVERIFY(f.server.isListening());
    }

    // A shutdown confirmed while the tick lets events run does not find the listener on.
    void closingWhileEventsRun()
    {
        // The zero-delay timer fires only when the tick processes events. The tick has opened the
        // database by then, but it sees closing and neither starts the listener nor logs anything.
        Fixture f;
        QTimer::singleShot(0, [&] { f.closing = true; });
        f.run();
        QVERIFY(f.database.isOpen());
        QVERIFY(!f.server.isListening());
        QVERIFY(f.log.lines().isEmpty());
    }

    // The two checkpoints of a sending tick: the received list and the log, each at 501.
    void sendingTickCheckpoints_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("received");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("500 and 500") << 500 << 500 << QStringList();
        QTest::newRow("log at 501") << 501 << 500 << QStringList { "RAM0812262048161216.TXT" };
        QTest::newRow("received at 501") << 500 << 501 << QStringList { "RAM-IN0812262048161216.TXT" };
        QTest::newRow("both") << 501 << 501 << QStringList { "RAM-IN0812262048161216.TXT", "RAM0812262048161216.TXT" };
    }
    void sendingTickCheckpoints()
    {
        QFETCH(int, lines);
        QFETCH(int, received);
        QFETCH(QStringList, files);
        Fixture f;
        f.run();
        Host host(f.server.port());
        QTRY_VERIFY(!host.received.isEmpty());
        // Starts the log afresh, then pads it with lines up to the row's count.
        f.log.resetTo(u"x"_s);
        while (f.log.lines().size() < lines)
            f.log.Logger(u"x"_s);
        while (f.log.received().size() < received)
            f.log.addReceived(u"[RS2_CONN_TEST]"_s);
        f.queue.append(u"[RS2_VRY,1]"_s);
        f.run();
        QTRY_VERIFY(host.received.endsWith("[RS2_VRY,1]"));
        QCOMPARE(QDir(f.dir.path()).entryList({ u"*.TXT"_s }, QDir::Files), files);
        // A received list over 500 has been written out and emptied; at 500 it is left as it was.
        QCOMPARE(f.log.received().size(), received > 500 ? 0 : received);
        // The send's own two lines follow the checkpoint.
        QCOMPARE(f.log.lines().size(), lines > 500 ? 2 : lines + 2);
    }

    // Another listener already holds the port on all IPv4 addresses, so the tick cannot listen and
    // the failure is logged as an "M-> " line.
    void portInUseIsReported()
    {
        Fixture f;
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
        f.settings.RamPoort = QString::number(squatter.serverPort());
        f.run();
        QVERIFY(!f.server.isListening());
        QVERIFY(f.texts().constLast().startsWith(u"M-> Ludor Korvan TIM server kan niet luisteren"_s));
    }

    // Three messages leave in order, one per tick, each logged with the address and the text.
    void sendsOnePerTick()
    {
        // Each tick takes one message from the front of the queue, so three messages need three
        // ticks: the queue goes from 3 to 2 after the first.
        Fixture f;
        f.run();
        Host host(f.server.port());
        QTRY_VERIFY(!host.received.isEmpty());
        host.received.clear();
        for (const char *m : { "[RS2_VRY,1]", "[RS2_VRY,2]", "[RS2_RGD_REQ,0042]" })
            f.queue.append(QString::fromLatin1(m));
        const qsizetype from = f.log.lines().size();
        f.run();
        QCOMPARE(f.queue.size(), 2);
        QTRY_COMPARE(host.received, QByteArray("[RS2_VRY,1]"));
        f.run();
        f.run();
        QVERIFY(f.queue.isEmpty());
        QTRY_COMPARE(host.received, QByteArray("[RS2_VRY,1][RS2_VRY,2][RS2_RGD_REQ,0042]"));
        // Every send adds two log lines: the host address, then the message, both marked "-->".
        QCOMPARE(f.texts().mid(from), QStringList({ "--> 127.0.0.1", "--> [RS2_VRY,1]", "--> 127.0.0.1", "--> [RS2_VRY,2]",
                                                    "--> 127.0.0.1", "--> [RS2_RGD_REQ,0042]" }));
    }

    void hostNotListedKeepsTheQueue()
    {
        Fixture f;
        f.run();
        f.queue.append(u"[RS2_VRY,1]"_s);
        f.link.setHostAddress(u"192.0.2.7"_s);
        const qsizetype lines = f.log.lines().size();
        f.run();
        QCOMPARE(f.queue.size(), 1);
        QCOMPARE(f.log.lines().size(), lines);
    }

    // A write that fails is logged and the message stays first, to go once the host is back.
    void writeFailureKeepsTheMessage()
    {
        // A failed send is logged with "M-> " rather than "-->": first the address, then the
        // message after "* SOCKET ERROR *". Once the host address points back at the connected
        // client, the same message goes out on the next tick.
        Fixture f;
        f.run();
        Host host(f.server.port());
        QTRY_VERIFY(!host.received.isEmpty());
        host.received.clear();
        // Listed, but without an open connection at its position.
        f.link.addConnection(u"127.0.0.2"_s);
        f.link.setHostAddress(u"127.0.0.2"_s);
        f.queue.append(u"[RS2_GR2,0001]"_s);
        f.run();
        QCOMPARE(f.texts().mid(f.texts().size() - 2), QStringList({ "M-> 127.0.0.2", "M-> * SOCKET ERROR * [RS2_GR2,0001]" }));
        QCOMPARE(f.queue.messages(), QStringList { "[RS2_GR2,0001]" });
        f.link.setHostAddress(u"127.0.0.1"_s);
        f.run();
        QVERIFY(f.queue.isEmpty());
        QTRY_COMPARE(host.received, QByteArray("[RS2_GR2,0001]"));
    }

    // The warning comes once the queue length reaches the maximum: 19 of 20 is silent, while 20
    // and 21 warn. "0" and an empty maximum both warn with an empty queue, and "3x" behaves as 3.
    void queueFullWarning_data()
    {
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("warns");
        QTest::newRow("19 of 20") << "20" << 19 << false;
        QTest::newRow("20 of 20") << "20" << 20 << true;
        QTest::newRow("21 of 20") << "20" << 21 << true;
        QTest::newRow("zero warns when empty") << "0" << 0 << true;
        QTest::newRow("empty warns when empty") << "" << 0 << true;
        QTest::newRow("digits then text") << "3x" << 3 << true;
    }
    void queueFullWarning()
    {
        QFETCH(QString, maximum);
        QFETCH(int, queued);
        QFETCH(bool, warns);
        Fixture f;
        f.settings.RamGetalMax = maximum;
        for (int i = 0; i < queued; ++i)
            f.queue.append(u"[RS2_VRY,%1]"_s.arg(i));
        // BufferTimer runs the queue-full check directly, without a tick. Button6Click sends the
        // warning whatever the count, even for the 19-of-20 row.
        f.tick.BufferTimer();
        QCOMPARE(f.status.messages, warns ? QStringList { "TIM ZOD buffer is vol, controleer datacom" } : QStringList());
        f.status.messages.clear();
        f.tick.Button6Click();
        QCOMPARE(f.status.messages, QStringList { "TIM ZOD buffer is vol, controleer datacom" });
    }

    // Which order in flight a host's reply answers: its family, its vehicle, and its field 2
    // where it has one.
    void answeredOrder_data()
    {
        // Result is an index into the in-flight list, or -1. In the mixed list, 0 and 2 are
        // vehicle 0012 rides 0001 and 0002, 1 is the chat for 0042, and 3 is vehicle 0042 ride
        // 0003. "Not delivered" for 0042 picks index 1, because the chat is the oldest order of
        // that vehicle in any family.
        QTest::addColumn<QStringList>("orders");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("answered");
        const QString gr2a = u"[RS2_GR2,0012,0001\x1E...]"_s, gr2b = u"[RS2_GR2,0012,0002\x1E...]"_s;
        const QString gr2c = u"[RS2_GR2,0042,0003\x1E...]"_s, chat = u"[RS2_VRY,0042,DE2ja\r\n]"_s;
        const QString del = u"[RS2_GRO_DEL,0042,0003]"_s, rit = u"[RS2_RIT,0042,> Ongedaan: 3\r\n]"_s;
        const QString gro = u"[RS2_GRO,0012,0001O:$0109\r\n...]"_s;
        const QStringList mixed { gr2a, chat, gr2b, gr2c };
        QTest::newRow("ride order, by ride") << mixed << "[RS2_GR2_ADAP_TACK,0012,0002]" << 2;
        QTest::newRow("ride order refused, by ride") << mixed << "[RS2_GR2_ADAP_NACK,0042,0003]" << 3;
        QTest::newRow("ride order, unknown ride: oldest of the vehicle") << mixed << "[RS2_GR2_ADAP_TACK,0012,9999]" << 0;
        QTest::newRow("ride order, vehicle only") << mixed << "[RS2_GR2_ADAP_TACK,0042]" << 3;
        QTest::newRow("ride order, no fields: oldest of the family") << mixed << "[RS2_GR2_ADAP_TACK]" << 0;
        QTest::newRow("another vehicle's reply answers none") << mixed << "[RS2_GR2_ADAP_TACK,0077,0001]" << -1;
        QTest::newRow("chat") << mixed << "[RS2_VRY_ACK]" << 1;
        QTest::newRow("chat refused") << mixed << "[RS2_VRY_NACK]" << 1;
        QTest::newRow("chat, the other acknowledgement") << mixed << "[RS2_CHAT_ACK]" << 1;
        QTest::newRow("no chat in flight") << QStringList { gr2a } << "[RS2_VRY_ACK]" << -1;
        QTest::newRow("template order") << QStringList { gr2a, gro } << "[RS2_GRO_TACK,0012,0001]" << 1;
        QTest::newRow("template order refused") << QStringList { gr2a, gro } << "[RS2_GRO_TNACK,356000000000012,0001]" << 1;
        QTest::newRow("template order, bell") << QStringList { gro } << "[RS2_GRO_BEL,0012]" << 0;
        QTest::newRow("delete order") << QStringList { gr2c, del } << "[RS2_GRO_DEL_NACK,0042,0003]" << 1;
        QTest::newRow("undo by text") << QStringList { gr2c, rit } << "[RS2_RIT_ACK]" << 1;
        QTest::newRow("not delivered: any family, by vehicle") << mixed << "[RS2_NOTRANSFER,0042]" << 1;
        QTest::newRow("unknown car") << mixed << "[RS2_UNKNOWN_CAR,0012]" << 0;
        QTest::newRow("unknown car, GRO") << QStringList { gr2c } << "[GRO_UNKNOWN_CAR,0042]" << 0;
        QTest::newRow("NOTRANSFER_CES is no reply") << mixed << "[RS2_NOTRANSFER_CES,0042]" << -1;
        QTest::newRow("delete-ride reply is not for these orders") << QStringList { del } << "[RS2_GRO_DELRIT_ACK,0042]" << -1;
        QTest::newRow("position request is not an order") << QStringList { u"[RS2_RGD_REQ,0042]"_s } << "[RS2_RGD_REQ_ACK]" << -1;
    }
    void answeredOrder()
    {
        QFETCH(QStringList, orders);
        QFETCH(QString, reply);
        QFETCH(int, answered);
        QList<OrderInFlight> inFlight;
        for (const QString &o : orders)
            inFlight.append(orderInFlight(o));
        // The reply is passed both whole and split into fields without its brackets. The second
        // check holds that every reply shown counts as an order reply except those starting with
        // the three excluded prefixes.
        QCOMPARE(::answeredOrder(inFlight, reply, splitFields(withoutBrackets(reply))), answered);
        QCOMPARE(isOrderReply(reply), !reply.startsWith(u"[RS2_NOTRANSFER_CES"_s) && !reply.startsWith(u"[RS2_GRO_DELRIT"_s)
                                          && !reply.startsWith(u"[RS2_RGD"_s));
    }

    // The resend memory answers a repeat within its window only, and stays within its bounds
    // whatever the host sends.
    void resendMemory()
    {
        // Each entry is stored at a given time with a window. Stored at 1000 with a window of
        // 120000, a repeat is answered up to 120999 but not at 121000; a different message or
        // vehicle is never answered.
        ResendMemory m;
        const QStringList ack { u"[RS2_EV_ACK]"_s };
        m.remember(u"12"_s, u"[RS2_EV,12,BOB,3]"_s, ack, 1000, 120000);
        QVERIFY(m.repliesTo(u"12"_s, u"[RS2_EV,12,BOB,3]"_s, 120999, 120000));
        QCOMPARE(*m.repliesTo(u"12"_s, u"[RS2_EV,12,BOB,3]"_s, 120999, 120000), ack);
        QVERIFY(!m.repliesTo(u"12"_s, u"[RS2_EV,12,BOB,3]"_s, 121000, 120000));
        QVERIFY(!m.repliesTo(u"12"_s, u"[RS2_EV,12,BOB,4]"_s, 2000, 120000));
        QVERIFY(!m.repliesTo(u"13"_s, u"[RS2_EV,12,BOB,3]"_s, 2000, 120000));

        // A few per vehicle: the oldest of one vehicle gives way, the others' stay.
        for (int i = 0; i < ResendMemory::PerVehicle; ++i)
            m.remember(u"15"_s, u"[RS2_EV,15,EST,%1]"_s.arg(i), ack, 2000, 120000);
        // One entry beyond PerVehicle for vehicle 15 pushes out its oldest, EST,0, while vehicle
        // 12's entry stays, giving 1 + PerVehicle entries.
        m.remember(u"15"_s, u"[RS2_EV,15,EST,99]"_s, ack, 2000, 120000);
        QVERIFY(!m.repliesTo(u"15"_s, u"[RS2_EV,15,EST,0]"_s, 2000, 120000));
        QVERIFY(m.repliesTo(u"15"_s, u"[RS2_EV,15,EST,1]"_s, 2000, 120000));
        QVERIFY(m.repliesTo(u"12"_s, u"[RS2_EV,12,BOB,3]"_s, 2000, 120000));
        QCOMPARE(m.size(), 1 + ResendMemory::PerVehicle);

        // Garbage from ever new vehicles: the total stays bounded, in entries and characters.
        const QString filler(1000, u'x');
        // Three times MaxMessages new vehicles, each with a message of over 1000 characters, must
        // keep both bounds and still leave the newest entry answerable.
        for (int i = 0; i < 3 * ResendMemory::MaxMessages; ++i)
            m.remember(QString::number(100000 + i), filler + QString::number(i), ack, 3000, 120000);
        QVERIFY(m.size() <= ResendMemory::MaxMessages);
        QVERIFY(m.characters() <= ResendMemory::MaxCharacters);
        QVERIFY(m.repliesTo(QString::number(100000 + 3 * ResendMemory::MaxMessages - 1), filler + QString::number(3 * ResendMemory::MaxMessages - 1), 3000, 120000));
        // Expired entries give way as new ones come.
        m.remember(u"1"_s, u"[RS2_EV,1,SO1]"_s, ack, 200000, 120000);
        QCOMPARE(m.size(), 1);
    }
};

// Runs the tests with a QCoreApplication event loop, which the sockets, the zero-delay timer and
// the QTRY waits need.
QTEST_GUILESS_MAIN(TestQueue)
#include "tst_queue.moc"
