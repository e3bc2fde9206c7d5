// Two gateways on one database: the lease that lets one of them act, on every engine, and two
// whole gateways on one SQLite file handing the host over.
#include "app/gateway.h"
#include "app/standbypair.h"
#include "db/databaseerror.h"
#include "db/resendtable.h"
#include "support/dispatchsite.h"
#include "support/gatewaysite.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The second member: its own connection to the first one's database.
struct Member
{
    Database database;
    Log log;
    StandbyPair pair;
    Member(DispatchSite &site)
        : database(site.settings, site.dir.path(), site.clock), log(site.clock, site.regional), pair(database, log, site.clock)
    {
        database.setCommitGuard([this] { return pair.commitGuard(); });
    }
    ~Member() { database.close(); }
};

// A status row written as a unit of work; true when it was committed.
bool storeRow(Database &database, const QString &text)
{
    try {
        database.unit([&] { database.exec(u"INSERT INTO Statusmeldingen (mel_opmerking) VALUES (?)"_s, { text }); });
        return true;
    } catch (const DatabaseError &) {
        return false;
    }
}

using Role = StandbyPair::Role;

} // namespace

class TestPair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fixture::startCluster(); }
    void cleanupTestCase() { fixture::stopCluster(); }

    void oneActsAndTheOtherTakesOver_data() { fixture::engineColumn(); }
    void oneActsAndTheOtherTakesOver()
    {
        FIXTURE_ENGINE();
        DispatchSite site(engine, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        Member a(site), b(site);
        const auto count = [&](const QString &text) {
            return site.scalar(u"SELECT COUNT(*) FROM Statusmeldingen WHERE mel_opmerking = '%1'"_s.arg(text)).toInt();
        };

        a.pair.apply(u"centrale"_s, u"a"_s);
        b.pair.apply(u"centrale"_s, u"b"_s);
        QVERIFY2(a.pair.role() == Role::Active, qPrintable(a.log.lines().join(u'\n')));
        QCOMPARE(b.pair.role(), Role::Standby);
        QCOMPARE(b.pair.holder(), u"a"_s);
        QCOMPARE(b.pair.takeovers(), 1);
        QVERIFY(!b.pair.acting());

        // Only the holder commits.
        QVERIFY(storeRow(a.database, u"a1"_s));
        QVERIFY(!storeRow(b.database, u"b1"_s));
        QCOMPARE(count(u"a1"_s), 1);
        QCOMPARE(count(u"b1"_s), 0);

        // Renewals keep the roles.
        for (int i = 0; i < 3; ++i) {
            a.pair.tick();
            b.pair.tick();
        }
        QCOMPARE(a.pair.role(), Role::Active);
        QCOMPARE(b.pair.role(), Role::Standby);

        // The server's clock passes the expiry (the holder stopped renewing): the standby takes
        // over, and the old holder, before it has heard of it, commits nothing more.
        site.run(u"UPDATE korvan_lease SET lea_expires = 0"_s);
        b.pair.tick();
        QCOMPARE(b.pair.role(), Role::Active);
        QCOMPARE(b.pair.takeovers(), 2);
        QCOMPARE(a.pair.role(), Role::Active);
        QVERIFY(!storeRow(a.database, u"a2"_s));
        QCOMPARE(count(u"a2"_s), 0);
        QVERIFY(storeRow(b.database, u"b2"_s));
        a.pair.tick();
        QCOMPARE(a.pair.role(), Role::Standby);
        QCOMPARE(a.pair.holder(), u"b"_s);

        // A hand-over: the other member takes the lease at its next round, and the one that
        // handed it over does not take it back at once.
        QVERIFY(b.pair.handOver());
        QVERIFY(!b.pair.handOver());
        QCOMPARE(b.pair.role(), Role::Standby);
        b.pair.tick();
        QCOMPARE(b.pair.role(), Role::Standby);
        a.pair.tick();
        QCOMPARE(a.pair.role(), Role::Active);
        b.pair.tick();
        QCOMPARE(b.pair.role(), Role::Standby);
        QCOMPARE(b.pair.takeovers(), 3);

        // At shutdown the holder lets go: the other takes over at its next round, not after
        // the lease's time.
        a.pair.leave();
        QVERIFY(site.scalar(u"SELECT lea_expires FROM korvan_lease WHERE lea_pair = 'centrale'"_s).toLongLong() == 0);

        // Leaving the pair: the member acts alone again.
        b.pair.apply(QString(), u"b"_s);
        QCOMPARE(b.pair.role(), Role::Alone);
        QVERIFY(storeRow(b.database, u"b3"_s));
    }

    // What one member committed is seen by the other; what was not committed is not.
    void sharedResends_data() { fixture::engineColumn(); }
    void sharedResends()
    {
        FIXTURE_ENGINE();
        DispatchSite site(engine, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        Member a(site), b(site);
        a.pair.apply(u"centrale"_s, u"a"_s);
        b.pair.apply(u"centrale"_s, u"b"_s);
        ResendTable mine(a.database), theirs(b.database);
        const QString event = u"[RS2_EV,356000000000015,OD1,+1,0,1002,9,8]"_s;
        const QStringList replies { u"[RS2_EV_ACK]"_s, u"[RS2_GRO_DELRIT,0015,DELRIT'; --]"_s };
        a.database.unit([&] {
            a.database.exec(u"INSERT INTO Statusmeldingen (mel_opmerking) VALUES ('r1')"_s, {});
            mine.remember(u"0015"_s, event, replies);
        });
        QCOMPARE(theirs.repliesTo(u"0015"_s, event, 120000), std::optional<QStringList>(replies));
        QCOMPARE(theirs.repliesTo(u"0016"_s, event, 120000), std::nullopt);
        QCOMPARE(theirs.repliesTo(u"0015"_s, event + u' ', 120000), std::nullopt);

        // Rolled back, or committed by a member without the lease: not remembered.
        const QString other = u"[RS2_EV,356000000000015,SD1,+2,0]"_s;
        try {
            a.database.unit([&] {
                a.database.exec(u"INSERT INTO Statusmeldingen (mel_opmerking) VALUES ('r2')"_s, {});
                mine.remember(u"0015"_s, other, replies);
                throw DatabaseError(u"halfway"_s);
            });
        } catch (const DatabaseError &) {
        }
        site.run(u"UPDATE korvan_lease SET lea_expires = 0"_s);
        b.pair.tick();
        QCOMPARE(b.pair.role(), Role::Active);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, a.database.unit([&] {
            a.database.exec(u"INSERT INTO Statusmeldingen (mel_opmerking) VALUES ('r3')"_s, {});
            mine.remember(u"0015"_s, other, replies);
        }));
        QCOMPARE(theirs.repliesTo(u"0015"_s, other, 120000), std::nullopt);
        QCOMPARE(site.scalar(u"SELECT COUNT(*) FROM korvan_resends"_s).toInt(), 1);

        // Older than the window: gone from the lookup, and swept away. The server's clock counts
        // milliseconds, so the row must be a few of them old first.
        QTest::qWait(5);
        QCOMPARE(theirs.repliesTo(u"0015"_s, event, 1), std::nullopt);
        theirs.sweep(1);
        QCOMPARE(site.scalar(u"SELECT COUNT(*) FROM korvan_resends"_s).toInt(), 0);
    }

    // Nothing is sent that could still wait when the lease runs out.
    void noStatementOutlivesTheLease()
    {
        DispatchSite site(u"sqlite"_s, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        site.database.setDeadline(QDeadlineTimer(2000)); // less than the bound of 5 s
        try {
            site.database.unit([&] { site.database.exec(u"INSERT INTO Statusmeldingen (mel_opmerking) VALUES ('x')"_s, {}); });
            QFAIL("a statement was sent");
        } catch (const DatabaseError &e) {
            QVERIFY(e.timedOut());
        }
        site.database.setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
        QCOMPARE(site.scalar(u"SELECT COUNT(*) FROM Statusmeldingen WHERE mel_opmerking = 'x'"_s).toInt(), 0);
        site.database.setDeadline(QDeadlineTimer(6000));
        QVERIFY(storeRow(site.database, u"y"_s));
    }

    // Two containers of one deployment: the same machine name and process id. Still only one
    // acts, each renews only its own tenure, and a restart under the same name stands by until
    // the lease of its earlier run expires.
    void twinNamesDoNotShareTheLease_data() { fixture::engineColumn(); }
    void twinNamesDoNotShareTheLease()
    {
        FIXTURE_ENGINE();
        DispatchSite site(engine, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        Member a(site), b(site);
        a.pair.apply(u"centrale"_s, u"DISP01:1"_s);
        b.pair.apply(u"centrale"_s, u"DISP01:1"_s);
        QCOMPARE(a.pair.role(), Role::Active);
        QCOMPARE(b.pair.role(), Role::Standby);
        QCOMPARE(b.pair.holder(), u"DISP01:1"_s);
        for (int i = 0; i < 3; ++i) {
            a.pair.tick();
            b.pair.tick();
        }
        QCOMPARE(b.pair.role(), Role::Standby);
        QVERIFY(storeRow(a.database, u"a1"_s));
        QVERIFY(!storeRow(b.database, u"b1"_s));
        // The standby's renewal would have matched a name; it matched nothing.
        QCOMPARE(site.scalar(u"SELECT lea_takeovers FROM korvan_lease WHERE lea_pair = 'centrale'"_s).toInt(), 1);

        // The active one ends without letting go; it starts again under the same name.
        {
            Member again(site);
            again.pair.apply(u"centrale"_s, u"DISP01:1"_s);
            QCOMPARE(again.pair.role(), Role::Standby);
            QVERIFY(!storeRow(again.database, u"again"_s));
        }
        QCOMPARE(site.scalar(u"SELECT COUNT(*) FROM Statusmeldingen WHERE mel_opmerking IN ('b1', 'again')"_s).toInt(), 0);
    }

    // An active member paused past its deadline (SIGSTOP, a frozen VM) writes nothing to the host
    // when it resumes, and stands by before anything else.
    void pausedMemberWritesNothing()
    {
        DispatchSite site(u"sqlite"_s, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        Member a(site);
        a.pair.apply(u"centrale"_s, u"a"_s);
        QCOMPARE(a.pair.role(), Role::Active);
        QVERIFY(a.pair.mayWrite());
        site.clock.advance(Lease::DurationMs - StandbyPair::MarginMs - 1);
        QVERIFY(a.pair.mayWrite());
        site.clock.advance(1);
        QVERIFY(!a.pair.mayWrite());
        QCOMPARE(a.pair.role(), Role::Active); // not inside the write that asked
        QTRY_COMPARE(a.pair.role(), Role::Standby);
        QVERIFY(!a.pair.mayWrite());

        Member alone(site);
        QVERIFY(alone.pair.mayWrite());
    }

    void missingTableLeavesThePairOff()
    {
        DispatchSite site(u"sqlite"_s, QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        site.run(u"DROP TABLE korvan_lease"_s);
        Member a(site);
        a.pair.apply(u"centrale"_s, u"a"_s);
        QCOMPARE(a.pair.role(), Role::Alone);
        QVERIFY(a.pair.acting());
        const QStringList lines = a.log.lines().filter(u"korvan_lease ontbreekt"_s);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(u"Reservepaar centrale staat uit"_s));
        a.pair.tick();
        a.pair.apply(u"centrale"_s, u"a"_s);
        QCOMPARE(a.log.lines().filter(u"korvan_lease ontbreekt"_s).size(), 1);
        QVERIFY(storeRow(a.database, u"alone"_s));
    }

    // Two whole gateways on one file: only the holder listens; after a takeover the host's
    // resend of an event the first one stored and acknowledged is answered without storing it
    // again; the old holder comes back as the standby.
    void theHostFollowsTheLease()
    {
        Site site("    <StandbyPair_Text>centrale</StandbyPair_Text>\r\n"_ba);
        Site other;
        QFile config(QDir(other.dir.path()).filePath(u"KorvanTim.xml"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QByteArray(site.config)
                         .replace(QFileInfo(site.databaseFile).fileName().toLatin1(), site.databaseFile.toLatin1())
                         .replace("<RamPoort_Text>" + QByteArray::number(site.port), "<RamPoort_Text>" + QByteArray::number(other.port)));
        config.close();
        FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
        Regional regional;
        Gateway a(site.dir.path(), clock, regional), b(other.dir.path(), clock, regional);
        a.create();
        b.create();
        a.show();
        b.show();
        a.RamQOutTimerTimer();
        b.RamQOutTimerTimer();
        QVERIFY(a.server().isListening());
        QVERIFY(!b.server().isListening());
        QCOMPARE(a.metrics().pairRole, MetricsSnapshot::Role::Active);
        QCOMPARE(b.metrics().pairRole, MetricsSnapshot::Role::Standby);
        QVERIFY(b.statusPage().contains("Reservepaar centrale: reserve"));
        QVERIFY(!b.statusPage().contains("/overdragen"));
        QVERIFY(a.statusPage().contains("/overdragen"));

        const QByteArray event = "[RS2_EV,356000000000015,OD1,+12034550,0,1002,91437890,8529620]\r\n";
        const auto send = [](quint16 port, const QByteArray &message) {
            QTcpSocket host;
            host.connectToHost(QHostAddress::LocalHost, port);
            if (!host.waitForConnected(3000))
                return QByteArray("not connected");
            QByteArray got;
            if (!QTest::qWaitFor([&] { return (got += host.readAll()).startsWith("[CONNECT"); }, 3000))
                return QByteArray("no banner");
            got.clear();
            host.write(message);
            (void)QTest::qWaitFor([&] { return (got += host.readAll()).contains(']'); }, 3000);
            return got;
        };
        const QString stored = u"SELECT COUNT(*) FROM ritstaten WHERE lsn_status = 0"_s;
        const int before = site.rows(stored).value(0).toInt();
        QCOMPARE(send(site.port, event), "[RS2_EV_ACK]"_ba);
        QCOMPARE(site.rows(stored).value(0).toInt(), before + 1);

        site.rows(u"UPDATE korvan_lease SET lea_expires = 0"_s);
        b.pair().tick();
        QTRY_VERIFY(b.server().isListening());
        a.pair().tick();
        QVERIFY(!a.server().isListening());
        QCOMPARE(send(other.port, event), "[RS2_EV_ACK]"_ba);
        QCOMPARE(site.rows(stored).value(0).toInt(), before + 1);
        QVERIFY(b.log().lines().filter(u"Herhaald bericht herkend"_s).size() == 1);
        QCOMPARE(site.statusTexts().filter(u"reservepaar centrale"_s),
                 QStringList({ u"Ludor Korvan TIM reserve in reservepaar centrale"_s, u"Ludor Korvan TIM actief in reservepaar centrale"_s,
                               u"Ludor Korvan TIM reserve in reservepaar centrale"_s, u"Ludor Korvan TIM actief in reservepaar centrale"_s,
                               u"Ludor Korvan TIM reserve in reservepaar centrale"_s }));

        // The window's or the page's hand-over moves the host back.
        QVERIFY(!a.handOver(u"test"_s));
        QVERIFY(b.handOver(u"test"_s));
        QVERIFY(!b.server().isListening());
        a.pair().tick();
        QTRY_VERIFY(a.server().isListening());
        a.shutdown();
        b.shutdown();
    }
};

QTEST_GUILESS_MAIN(TestPair)
#include "tst_pair.moc"
