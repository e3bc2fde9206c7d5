// Every message is one unit of work, on every engine: the connection ended before each
// statement of an event leaves no reply, no row, no file and no queued message, and the resend
// then stores exactly one event; a step that the event survives fails under its savepoint and
// leaves the rest stored and acknowledged.
#include "db/databaseerror.h"
#include "events/eventtable.h"
#include "handlers.h"
#include "link/inbound.h"
#include "link/linkstate.h"
#include "link/outqueue.h"
#include "notify/notifiers.h"
#include "notify/statusxml.h"
#include "output/output.h"
#include "support/dbfixture.h"
#include "support/dispatchsite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// What the events write, without the columns the server fills from its own clock.
const QStringList Tables {
    u"SELECT pla_id, pla_wagen, pla_chauffeur, pla_lsn, pla_status, pla_spoed, pla_pasnummer, pla_opmerking, pla_km_map,"
    " pla_bedrag_1, pla_odo_start, pla_odo_stop, pla_tijdstip_bestemmen, pla_tijdstip_vrijmelden, pla_wachtseconden,"
    " pla_retour_rbs FROM planning ORDER BY pla_id"_s,
    u"SELECT lsn_id, lsn_wag_id, lsn_chf_id, lsn_status, lsn_actie, lsn_aanvang, lsn_einde, lsn_kilometerstand_aanvang,"
    " lsn_kilometerstand_einde, lsn_rit, lsn_route, lsn_taxizone FROM ritstaten ORDER BY lsn_id"_s,
    u"SELECT tra_id, tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, tra_opmerking FROM TRANSACTIES ORDER BY tra_id"_s,
    u"SELECT * FROM GPS ORDER BY GPS_id"_s,
    u"SELECT mel_id, mel_status, mel_ritnummer, mel_wagen, mel_chauffeur, mel_opmerking FROM Statusmeldingen ORDER BY mel_id"_s,
    u"SELECT bbo_id, bbo_soort, bbo_bdr_id, bbo_wag_id, bbo_code, bbo_verwerkt, bbo_pla_id, bbo_actie FROM berichtenbox ORDER BY bbo_id"_s,
};
// Their keys: PostgreSQL and SQL Server spend an identity value on an insert that is rolled back.
const QStringList Keys { u"planning.pla_id"_s, u"ritstaten.lsn_id"_s, u"TRANSACTIES.tra_id"_s, u"GPS.GPS_id"_s,
                         u"Statusmeldingen.mel_id"_s, u"berichtenbox.bbo_id"_s };

// Ride 3 (owner "004", external order 70012345) with vehicle 12 and ritstaat 1, both in `status`.
QStringList ride3(char status)
{
    return { u"UPDATE planning SET pla_status = '%1', pla_wagen = 1, pla_chauffeur = 1, pla_lsn = 1 WHERE pla_id = 3"_s.arg(status),
             u"UPDATE ritstaten SET lsn_actie = '%1', lsn_rit = 3 WHERE lsn_id = 1"_s.arg(status) };
}
const QStringList Ride3OnTheWay = ride3('T');
const QStringList Ride3OnBoard = ride3('K');
// Ride 2 offered to vehicle 12.
const QStringList Ride2Offered {
    u"UPDATE planning SET pla_status = 'T', pla_wagen = 1, pla_chauffeur = 1, pla_lsn = 1 WHERE pla_id = 2"_s,
    u"UPDATE ritstaten SET lsn_rit = 2 WHERE lsn_id = 1"_s,
};
// Vehicle 42 (identity "0042", wag_id 4) on shift with ritstaat 2, taking ride 3 to its destination.
const QStringList Vehicle42 {
    u"INSERT INTO wagens (wag_ludor, wag_bdr_id, wag_imei, wag_kenteken) VALUES (42, 1, '0042', '42-XY-1')"_s,
    u"INSERT INTO ritstaten (lsn_bdr_id, lsn_wag_id, lsn_chf_id, lsn_status, lsn_actie, lsn_rit) VALUES (1, 4, 2, 0, 'T', 3)"_s,
    u"UPDATE planning SET pla_status = 'K', pla_wagen = 4, pla_chauffeur = 2, pla_lsn = 2 WHERE pla_id = 3"_s,
};

// The link's read side as the gateway wires it, with the real handlers, status rows, export
// and outgoing queue, over a fresh dispatch database.
struct Site : DispatchSite
{
    LinkState link;
    DatabaseNotifier status { statements, errors };
    LastPosition position;
    StatusExport exporter { settings, clock, regional, dir.path() };
    OutgoingQueue queue;
    Output output { statements, queue, log, settings, regional };
    VehicleEvents events { { statements, log, status, errors, settings, clock, position, exporter,
                             [this](const QString &text, const QString &vehicle) { return output.VerzendenChat(text, vehicle); } } };
    InboundDispatcher dispatcher { log, link, settings, errors, events, clock, regional };
    RecordingConnection host;

    QStringList sent;  // every statement the gateway sent, in order
    qsizetype cut = 0; // the connection ends before statement `cut`, counted from 1

    Site(const QString &engine, const QStringList &setup, const QString &flags)
        : DispatchSite(engine, QDateTime(QDate(2025, 12, 31), QTime(10, 0, 0)))
    {
        run(setup);
        applyFlags(settings, flags);
        settings.xVXLUitgaand = dir.filePath(u"uit"_s);
        QDir().mkpath(settings.xVXLUitgaand);
        settings.VXLBackup = false;
        QObject::connect(&database, &Database::aboutToRun, [this](const QString &sql) {
            sent << sql;
            if (sent.size() == cut)
                endConnection();
        });
    }

    ~Site()
    {
        if (!QSqlDatabase::contains(adminName()))
            return;
        QSqlDatabase::database(adminName(), false).close();
        QSqlDatabase::removeDatabase(adminName());
    }

    void receive(const QByteArray &message)
    {
        sent.clear();
        host.writes.clear();
        dispatcher.onRead(host, QString::fromLatin1(message));
    }

    // Ends the gateway's session as a failover does: the server ends it, or SQLite's file
    // connection goes.
    void endConnection()
    {
        QString others;
        if (settings.xDatabaseType == u"POSTGRESQL"_s) {
            adminRun(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                     " AND pid <> pg_backend_pid()"_s);
            others = u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"_s;
        } else if (settings.xDatabaseType == u"SQLSERVER"_s) {
            others = u"SELECT count(*) FROM sys.dm_exec_sessions WHERE database_id = DB_ID() AND session_id <> @@SPID"_s;
            for (const QString &session :
                 fixture::rows(admin(), u"SELECT session_id FROM sys.dm_exec_sessions WHERE database_id = DB_ID()"
                                        " AND session_id <> @@SPID"_s))
                adminRun(u"KILL "_s + session);
        } else {
            database.close();
            return;
        }
        for (int i = 0; i < 500 && adminScalar(others) != 0; ++i)
            QThread::msleep(2);
    }

    QStringList snapshot()
    {
        QStringList out;
        for (const QString &sql : Tables)
            out << rows(sql).join(u';');
        return out;
    }
    QStringList files() const { return QDir(settings.xVXLUitgaand).entryList(QDir::Files, QDir::Name); }

    // Identity values as they were before the rolled-back attempt, so that the resend's rows
    // can be compared with a clean run's, keys and all.
    void rewindKeys()
    {
        for (const QString &key : Keys) {
            const QString table = key.section(u'.', 0, 0), column = key.section(u'.', 1);
            if (settings.xDatabaseType == u"POSTGRESQL"_s)
                run(u"SELECT setval(pg_get_serial_sequence('%1', '%2'), COALESCE(MAX(%2), 0) + 1, false) FROM %1"_s.arg(table.toLower(), column.toLower()));
            else if (settings.xDatabaseType == u"SQLSERVER"_s) {
                // An empty table starts again at its seed only when truncated.
                const int last = scalar(u"SELECT COALESCE(MAX(%2), 0) FROM %1"_s.arg(table, column)).toInt();
                run(last == 0 ? u"TRUNCATE TABLE %1"_s.arg(table) : u"DBCC CHECKIDENT('%1', RESEED, %2)"_s.arg(table).arg(last));
            }
        }
    }

    // A second session on the same database, as a workstation has: on SQLite a connection to
    // the file, elsewhere the fixture's administrator.
    QSqlDatabase workstation()
    {
        if (settings.xDatabaseType != u"SQLITE"_s)
            return admin();
        const QString name = adminName();
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(dir.filePath(settings.xLoginDatabase));
        if (!db.open())
            qFatal("workstation connection: %s", qPrintable(db.lastError().text()));
        return db;
    }

private:
    QString adminName() const { return u"admin-"_s + settings.xLoginDatabase; }
    QSqlDatabase admin()
    {
        const QString name = adminName();
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        const bool tsql = settings.xDatabaseType == u"SQLSERVER"_s;
        QSqlDatabase db = QSqlDatabase::addDatabase(tsql ? u"QODBC"_s : u"QPSQL"_s, name);
        if (tsql) {
            db.setDatabaseName(fixture::sqlServer()->connectionString(settings.xLoginDatabase));
        } else {
            db.setHostName(u"127.0.0.1"_s);
            db.setPort(fixture::cluster()->port());
            db.setUserName(fixture::cluster()->user());
            db.setDatabaseName(settings.xLoginDatabase);
        }
        if (!db.open())
            qFatal("admin connection: %s", qPrintable(db.lastError().text()));
        return db;
    }
    void adminRun(const QString &sql) { fixture::run(admin(), sql); }
    int adminScalar(const QString &sql) { return fixture::scalar(admin(), sql).toInt(); }
};

QString joined(const QStringList &list)
{
    return list.join(u" | "_s);
}

} // namespace

class TestUnits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { fixture::startCluster(); }
    void cleanupTestCase() { fixture::stopCluster(); }

    void connectionEndsBeforeEachStatement_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QByteArray>("message");
        const QStringList none;
        engineRow("OD1 shift start", none, u"MapPointOK apxod1"_s,
                  QByteArray("[RS2_EV,356000000000015,OD1,+12034550,0,1002,91437890,8529620]"));
        engineRow("SD1 shift end", none, u"MapPointOK APXSD1"_s, QByteArray("[RS2_EV,356000000000012,SD1,+12047000,0,91437890,8529620]"));
        engineRow("WOB declined", Ride2Offered, QString(), QByteArray("[RS2_EV,356000000000012,WOB]"));
        engineRow("GRO_TNACK refusal", Ride2Offered, QString(), QByteArray("[RS2_GRO_TNACK,356000000000012,0002]"));
        engineRow("NOTRANSFER refusal", Vehicle42, QString(), QByteArray("[RS2_NOTRANSFER,0042]"));
        engineRow("SV1 on a ride", Ride3OnTheWay, u"MapPointOK apxsv1 WachtSecondenGebruik"_s,
                  QByteArray("[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]"));
        engineRow("SV1 street hail", none, u"MapPointOK apxsv1"_s,
                  QByteArray("[RS2_EV,356000000000012,SV1,+12046000,0,0,91437890,8529620,1001,0,250,0]"));
        engineRow("BV1 release", Ride3OnBoard, u"MapPointOK apxsv1 APXBV1"_s,
                  QByteArray("[RS2_EV,356000000000012,BV1,4250,0,0,0,0,6450,50,0,0,91550000,8550000,3]"));
        engineRow("EST 10 released by hand", Ride3OnBoard, QString(), QByteArray("[RS2_EV,356000000000012,EST,10]"));
        engineRow("AS1 zone change with chat", none, u"Zones ZonesPositie"_s, QByteArray("[RS2_EV,356000000000012,AS1,0,0,7]"));
        engineRow("GRO_LOOS unloading", Vehicle42, u"Loosmelden"_s, QByteArray("[RS2_GRO_LOOS,0042,00000003]"));
        engineRow("RGD position report", Vehicle42, u"MapPointOK"_s, QByteArray("[RS2_RGD,0042,A,91437890,8529620]"));
        // Events whose only row is a status message.
        engineRow("BOB without a ride", none, QString(), QByteArray("[RS2_EV,356000000000012,BOB]"));
        engineRow("EST 2", none, QString(), QByteArray("[RS2_EV,356000000000012,EST,2]"));
        engineRow("SO1", none, QString(), QByteArray("[RS2_EV,356000000000012,SO1]"));
    }
    void connectionEndsBeforeEachStatement()
    {
        FIXTURE_ENGINE();
        QFETCH(QStringList, setup);
        QFETCH(QString, flags);
        QFETCH(QByteArray, message);

        // The event once, undisturbed: what one event stores, writes and queues.
        QStringList before, after, statements, reply, files, queued;
        {
            Site clean(engine, setup, flags);
            before = clean.snapshot();
            clean.receive(message);
            statements = clean.sent;
            reply = clean.host.writes;
            after = clean.snapshot();
            files = clean.files();
            queued = clean.queue.messages();
        }
        QVERIFY2(!reply.isEmpty(), "the event is acknowledged");
        QVERIFY2(after != before, "the event stores rows");
        QVERIFY2(statements.size() >= 3 && statements.first().startsWith(u"BEGIN"_s) && statements.last().contains(u"COMMIT"_s),
                 qPrintable(joined(statements)));

        for (qsizetype k = 1; k <= statements.size(); ++k) {
            const QString where = u"connection ended before statement %1, %2"_s.arg(k).arg(statements[k - 1]);
            Site site(engine, setup, flags);
            site.cut = k;
            site.receive(message);
            QVERIFY2(site.host.writes.isEmpty(), qPrintable(where + u": replied "_s + joined(site.host.writes)));
            QVERIFY2(site.snapshot() == before, qPrintable(where + u": rows left "_s + joined(site.snapshot())));
            QVERIFY2(site.files().isEmpty(), qPrintable(where + u": files "_s + joined(site.files())));
            QVERIFY2(site.queue.isEmpty(), qPrintable(where + u": queued "_s + joined(site.queue.messages())));

            // The host sends it again, to a database that is back.
            site.cut = 0;
            site.rewindKeys();
            site.receive(message);
            QVERIFY2(site.host.writes == reply, qPrintable(where + u", resent: replied "_s + joined(site.host.writes)));
            QVERIFY2(site.snapshot() == after,
                     qPrintable(where + u", resent: rows\n"_s + site.snapshot().join(u'\n') + u"\nexpected\n"_s + after.join(u'\n')));
            QVERIFY2(site.files() == files, qPrintable(where + u", resent: files "_s + joined(site.files())));
            QVERIFY2(site.queue.messages() == queued, qPrintable(where + u", resent: queued "_s + joined(site.queue.messages())));
        }
    }

    // The host's connection dies with the reply unread, and the host sends the message again:
    // it gets the same reply, and nothing is stored twice. A different message of the same
    // vehicle in between is stored.
    void resendAfterLostReply_data() { connectionEndsBeforeEachStatement_data(); }
    void resendAfterLostReply()
    {
        FIXTURE_ENGINE();
        QFETCH(QStringList, setup);
        QFETCH(QString, flags);
        QFETCH(QByteArray, message);
        Site site(engine, setup, flags);
        site.receive(message);
        const QStringList reply = site.host.writes;
        QVERIFY(!reply.isEmpty());

        const QString vehicle = QString::fromLatin1(message).section(u',', 1, 1).remove(u']');
        const QStringList stored = site.snapshot();
        site.receive("[RS2_EV," + vehicle.toLatin1() + ",EST,7]");
        QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
        const QStringList between = site.snapshot();
        QVERIFY2(between != stored, "the message in between is stored");
        const QStringList files = site.files(), queued = site.queue.messages();

        site.clock.advance(119000);
        const qsizetype from = site.log.lines().size();
        site.receive(message);
        QCOMPARE(site.host.writes, reply);
        QCOMPARE(site.snapshot(), between);
        QCOMPARE(site.files(), files);
        QCOMPARE(site.queue.messages(), queued);
        QVERIFY(site.texts(from).contains(u"M-> Herhaald bericht herkend: al verwerkt, opnieuw beantwoord zonder verwerking -> 10.0.0.7"_s));
        QVERIFY2(site.sent.isEmpty(), qPrintable(joined(site.sent)));
    }

    // Two events of one ride in one read meet a lost connection: neither is stored or
    // answered, so the host's resend of both leaves the ride as the host's order says, and the
    // release is not undone by the boarding it follows.
    void lostConnectionLeavesTheRestOfTheRead_data() { fixture::engineColumn(); }
    void lostConnectionLeavesTheRestOfTheRead()
    {
        FIXTURE_ENGINE();
        Site site(engine, Ride3OnTheWay, u"MapPointOK apxsv1 APXBV1"_s);
        const QByteArray both = "[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]\r\n"
                                "[RS2_EV,356000000000012,BV1,4250,0,0,0,0,6450,50,0,0,91550000,8550000,3]\r\n";
        const QStringList before = site.snapshot();
        site.database.ensureOpen();
        site.cut = 1;
        site.receive(both);
        QVERIFY2(site.host.writes.isEmpty(), qPrintable(joined(site.host.writes)));
        QCOMPARE(site.snapshot(), before);
        QVERIFY(site.texts().contains(u"M-> 1 volgende berichten van 10.0.0.7 niet verwerkt: de database is niet bereikbaar"_s));

        site.cut = 0;
        site.rewindKeys();
        site.receive(both);
        QCOMPARE(site.host.writes, QStringList({ u"[RS2_EV_ACK]"_s, u"[RS2_EV_ACK]"_s }));
        QCOMPARE(site.rows(u"SELECT pla_status FROM planning WHERE pla_id = 3"_s), QStringList { u"V"_s });
    }

    // A database that cannot be opened is tried once per back-off step, not once per message:
    // the messages in between fail at once.
    void reopeningFollowsTheBackOff_data() { fixture::engineColumn(); }
    void reopeningFollowsTheBackOff()
    {
        FIXTURE_ENGINE();
        Site site(engine, {}, QString());
        site.database.close();
        const QString database = site.settings.xLoginDatabase;
        site.settings.xLoginDatabase = u"bestaat_niet"_s;
        site.receive("[RS2_EV,356000000000012,EST,2]");
        QVERIFY(site.host.writes.isEmpty());
        const qsizetype from = site.log.lines().size();
        site.receive("[RS2_EV,356000000000012,EST,2]");
        QVERIFY(site.host.writes.isEmpty());
        QVERIFY2(site.texts(from).filter(u"De database is niet bereikbaar; de volgende poging volgt over 1 seconden"_s).size() == 1,
                 qPrintable(site.texts(from).join(u'\n')));
        site.settings.xLoginDatabase = database;
        site.receive("[RS2_EV,356000000000012,EST,2]");
        QVERIFY(site.host.writes.isEmpty());
        site.clock.advance(1000);
        site.receive("[RS2_EV,356000000000012,EST,2]");
        QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
    }

    // A workstation holds a lock the event needs: the event fails within the bound and stays
    // unanswered, the link test in the same read is answered, the connection stays, and the
    // resend once the lock is gone is stored once.
    void lockHeldByAWorkstation_data() { fixture::engineColumn(); }
    void lockHeldByAWorkstation()
    {
        FIXTURE_ENGINE();
        Site site(engine, Ride3OnTheWay, u"MapPointOK apxsv1"_s);
        site.settings.StatementTimeout = u"1"_s;
        site.database.ensureOpen();
        const QStringList before = site.snapshot();
        QSqlDatabase workstation = site.workstation();
        if (engine == u"sqlite"_s) {
            fixture::run(workstation, u"BEGIN IMMEDIATE"_s);
            fixture::run(workstation, u"UPDATE planning SET pla_opmerking = pla_opmerking WHERE pla_id = 3"_s);
        } else {
            fixture::run(workstation, engine == u"sqlserver"_s ? u"BEGIN TRANSACTION"_s : u"BEGIN"_s);
            fixture::run(workstation, u"UPDATE planning SET pla_opmerking = pla_opmerking WHERE pla_id = 3"_s);
        }
        const QByteArray event = "[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]";
        QElapsedTimer waited;
        waited.start();
        site.receive(event + "[RS2_CONN_TEST]");
        const qint64 ms = waited.elapsed();
        fixture::run(workstation, engine == u"sqlserver"_s ? u"ROLLBACK TRANSACTION"_s : u"ROLLBACK"_s);
        QCOMPARE(site.host.writes, QStringList { u"[RS2_CONN_ALIVE]"_s });
        // Bounded: without the bound the wait lasts as long as the lock.
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
        QVERIFY(site.database.isOpen());
        QCOMPARE(site.snapshot(), before);

        site.rewindKeys();
        site.receive(event);
        QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
        site.receive(event);
        QCOMPARE(site.rows(u"SELECT COUNT(*) FROM TRANSACTIES WHERE tra_rit = 3 AND tra_code = 7"_s), QStringList { u"1"_s });
    }

    // A route check that leaves a transaction open, rolls back inside, or raises an error after
    // its first statement: the whole event is rolled back and unanswered, one line names the
    // procedure or its error, and the resend to a sound procedure is stored once.
    void procedureMisbehaves_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("logged");
        QTest::newRow("leaves a transaction open") << u"BEGIN TRANSACTION"_s << u"PROC_ROUTESTATUS_CONTROLE"_s;
        QTest::newRow("rolls back inside") << u"ROLLBACK TRANSACTION"_s << u"PROC_ROUTESTATUS_CONTROLE"_s;
        QTest::newRow("error after its first statement") << u"SELECT 1; RAISERROR('route kapot', 16, 1)"_s
                                                         << u"PROC_ROUTESTATUS_CONTROLE: [FreeTDS][SQL Server]route kapot"_s;
    }
    void procedureMisbehaves()
    {
        QFETCH(QString, body);
        QFETCH(QString, logged);
        if (!fixture::engines().contains(u"sqlserver"_s))
            QSKIP("no SQL Server for this test");
        Site site(u"sqlserver"_s, Ride3OnTheWay, u"MapPointOK apxsv1"_s);
        const auto procedure = [&](const QString &what) {
            fixture::run(site.workstation(), u"DROP PROCEDURE PROC_ROUTESTATUS_CONTROLE"_s);
            fixture::run(site.workstation(), u"CREATE PROCEDURE PROC_ROUTESTATUS_CONTROLE @wagen INT AS BEGIN "_s + what + u" END"_s);
        };
        procedure(body);
        const QStringList before = site.snapshot();
        const QByteArray event = "[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]";
        site.receive(event);
        QVERIFY2(site.host.writes.isEmpty(), qPrintable(joined(site.host.writes)));
        QVERIFY2(site.texts().filter(logged).size() == 1, qPrintable(site.texts().join(u'\n')));
        procedure(u"SET NOCOUNT ON"_s);
        QCOMPARE(site.snapshot(), before);

        site.rewindKeys();
        site.receive(event);
        QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
        QCOMPARE(site.rows(u"SELECT COUNT(*) FROM TRANSACTIES WHERE tra_rit = 3 AND tra_code = 7"_s), QStringList { u"1"_s });
    }

    // Whatever changed the count of open transactions during a unit (here a statement of its
    // own; a trigger or a procedure on a site), the commit stores nothing and says so.
    void commitChecksTheTransactionCount_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("open");
        QTest::newRow("one more left open") << u"BEGIN TRANSACTION"_s << 2;
        QTest::newRow("the unit's own ended") << u"ROLLBACK TRANSACTION"_s << 0;
    }
    void commitChecksTheTransactionCount()
    {
        QFETCH(QString, statement);
        QFETCH(int, open);
        if (!fixture::engines().contains(u"sqlserver"_s))
            QSKIP("no SQL Server for this test");
        Site site(u"sqlserver"_s, {}, QString());
        const QString count = u"SELECT COUNT(*) FROM TRANSACTIES"_s;
        const QStringList before = site.rows(count);
        site.database.beginUnit();
        site.statements.insertTransactie(0, 0, 3, 1, 0, 96, QString());
        site.database.exec(statement, {});
        QString error;
        try {
            site.database.commitUnit();
        } catch (const DatabaseError &e) {
            error = e.text();
        }
        QCOMPARE(error, u"Na de verwerking staan er %1 transacties open in plaats van 1; de verwerking is teruggedraaid en er is "
                        "niets van opgeslagen"_s.arg(open));
        QCOMPARE(site.rows(count), before);
        QCOMPARE(site.scalar(u"SELECT @@TRANCOUNT"_s).toInt(), 0);
    }

    // A step that the event survives fails for real; the rest of the event is stored and acknowledged.
    void caughtStepFails_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("breakage");   // run before the message
        QTest::addColumn<QStringList>("checks"); // queries
        QTest::addColumn<QStringList>("rows");   // per query, its rows joined by ";"
        QTest::addColumn<QStringList>("files");
        const QString ride3 = u"SELECT pla_status, pla_bedrag_1, pla_km_map FROM planning WHERE pla_id = 3"_s;
        const QString ritstaat1 = u"SELECT lsn_actie, lsn_rit FROM ritstaten WHERE lsn_id = 1"_s;
        const QString transactions = u"SELECT tra_ritstaat, tra_rit, tra_code FROM TRANSACTIES"_s;
        const QString statusTexts = u"SELECT mel_opmerking FROM Statusmeldingen ORDER BY mel_id"_s;
        const QString positions = u"SELECT GPS_Statuscode FROM GPS"_s;
        const QString boarded = u"Klant ingestapt in wagen 12"_s;
        const QString ended = u"Chauffeur in 356000000000012 melding einde rit"_s;

        engineRow("release, export directory missing", Ride3OnBoard, u"MapPointOK apxsv1 APXBV1"_s,
                  QByteArray("[RS2_EV,356000000000012,BV1,4250,0,0,0,0,6450,50,0,0,91550000,8550000,3]"), u"export"_s,
                  QStringList { ride3, ritstaat1, transactions, statusTexts, positions },
                  QStringList { u"V|65|4250"_s, u"B|3"_s, u"1|3|8"_s, ended, u"BV1"_s }, QStringList());
        engineRow("boarding, transaction log missing", Ride3OnTheWay, u"MapPointOK apxsv1"_s,
                  QByteArray("[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]"),
                  u"ALTER TABLE TRANSACTIES RENAME TO TRANSACTIES_weg"_s, QStringList { ride3, ritstaat1, statusTexts, positions },
                  QStringList { u"K|0|0"_s, u"K|3"_s, boarded, u"SV1"_s }, QStringList { u"Ludor_12_70012345_0120.xml"_s });
        engineRow("boarding, status messages missing", Ride3OnTheWay, u"MapPointOK apxsv1"_s,
                  QByteArray("[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]"),
                  u"ALTER TABLE Statusmeldingen RENAME TO Statusmeldingen_weg"_s, QStringList { ride3, ritstaat1, transactions, positions },
                  QStringList { u"K|0|0"_s, u"K|3"_s, u"1|3|7"_s, u"SV1"_s }, QStringList { u"Ludor_12_70012345_0120.xml"_s });
        engineRow("shift start, positions missing", QStringList(), u"MapPointOK apxod1"_s,
                  QByteArray("[RS2_EV,356000000000015,OD1,+12034550,0,1002,91437890,8529620]"),
                  u"ALTER TABLE GPS RENAME TO GPS_weg"_s,
                  QStringList { u"SELECT lsn_wag_id, lsn_chf_id, lsn_actie FROM ritstaten WHERE lsn_id = 2"_s, statusTexts },
                  QStringList { u"2|2|B"_s, u"Aanvang dienst Piet Jansen"_s }, QStringList());
        // A row the table refuses: an error that ends the statement alone on every server.
        for (const QString &engine : fixture::engines()) {
            if (engine == u"sqlite"_s)
                continue; // no constraints added to a table there
            QTest::addRow("boarding, status message refused/%s", qPrintable(engine))
                << engine << Ride3OnTheWay << u"MapPointOK apxsv1"_s
                << QByteArray("[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]")
                << u"ALTER TABLE Statusmeldingen ADD CONSTRAINT Statusmeldingen_nooit CHECK (mel_id < 0)"_s
                << QStringList { ride3, ritstaat1, transactions, positions } << QStringList { u"K|0|0"_s, u"K|3"_s, u"1|3|7"_s, u"SV1"_s }
                << QStringList { u"Ludor_12_70012345_0120.xml"_s };
        }
    }
    void caughtStepFails()
    {
        FIXTURE_ENGINE();
        QFETCH(QStringList, setup);
        QFETCH(QString, flags);
        QFETCH(QByteArray, message);
        QFETCH(QString, breakage);
        QFETCH(QStringList, checks);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, files);

        if (engine == u"sqlserver"_s && fixture::sqlServer() && fixture::sqlServer()->runsPeer() && breakage.contains(u"RENAME"_s))
            QSKIP("the T-SQL server peer ends the whole transaction when a statement names a missing table, where SQL "
                  "Server ends the statement alone; the row with a refused status message tests the step there");
        Site site(engine, setup, flags);
        if (breakage == u"export"_s)
            site.settings.xVXLUitgaand = site.dir.filePath(u"ontbreekt"_s);
        else
            site.run(breakage);
        // A database is handed out again with its tables as they are: the constraint goes.
        const auto restore = qScopeGuard([&] {
            if (breakage.contains(u"ADD CONSTRAINT"_s))
                site.run(u"ALTER TABLE Statusmeldingen DROP CONSTRAINT Statusmeldingen_nooit"_s);
        });
        const qsizetype logged = site.log.lines().size();
        site.receive(message);
        QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
        for (qsizetype i = 0; i < checks.size(); ++i)
            QCOMPARE(site.rows(checks[i]).join(u';'), rows[i]);
        QCOMPARE(site.files(), files);
        // The failure is the operator's to read.
        const QStringList log = site.texts(logged);
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString &line) {
                                 return line.startsWith(u"M-> "_s)
                                     && (breakage == u"export"_s ? line.contains(u"Ludor_14_70012345"_s)
                                                                 : line.contains(breakage.section(u' ', 2, 2), Qt::CaseInsensitive));
                             }),
                 qPrintable(log.join(u'\n')));
    }

    // The server ends the transaction on a step's error, as a T-SQL server does with a deadlock
    // victim: the savepoint is gone, so the step cannot be undone alone. Nothing more of the
    // message runs, none of it is stored, and it gets no reply.
    void stepThatCannotBeUndoneEndsTheMessage_data()
    {
        fixture::engineColumn();
    }
    void stepThatCannotBeUndoneEndsTheMessage()
    {
        FIXTURE_ENGINE();
        Site site(engine, Ride3OnTheWay, u"MapPointOK apxsv1"_s);
        const QStringList before = site.snapshot();
        // A step that fails on its own rows; the T-SQL peer gives a missing table no code of SQL
        // Server's, so there a constraint refuses the row.
        const bool constraint = engine == u"sqlserver"_s;
        site.run(constraint ? u"ALTER TABLE Statusmeldingen ADD CONSTRAINT Statusmeldingen_nooit CHECK (mel_id < 0)"_s
                            : u"ALTER TABLE Statusmeldingen RENAME TO Statusmeldingen_weg"_s);
        const Dialect &dialect = site.database.dialect();
        const QString undoStep = dialect.savepoint(Dialect::RollBackTo, 0).section(u' ', 0, 1);
        const auto hook = QObject::connect(&site.database, &Database::aboutToRun, [&](const QString &sql) {
            if (sql.startsWith(undoStep)) {
                QSqlQuery rollback(site.database.connection());
                rollback.setForwardOnly(true);
                rollback.exec(dialect.transaction(Dialect::Rollback));
            }
        });
        const qsizetype logged = site.log.lines().size();
        site.receive("[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]");
        QObject::disconnect(hook);
        QVERIFY(site.host.writes.isEmpty());
        QVERIFY(site.files().isEmpty());
        site.run(constraint ? u"ALTER TABLE Statusmeldingen DROP CONSTRAINT Statusmeldingen_nooit"_s
                            : u"ALTER TABLE Statusmeldingen_weg RENAME TO Statusmeldingen"_s);
        QCOMPARE(site.snapshot(), before);
        QVERIFY2(site.texts(logged).contains(
                     u"M-> Een fout kon niet worden teruggedraaid; de verwerking is afgebroken en er is niets van opgeslagen"_s),
                 qPrintable(site.texts(logged).join(u'\n')));
        // The connection itself is sound: the next message is stored as usual.
        site.receive("[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]");
        QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
        QCOMPARE(site.rows(u"SELECT pla_status FROM planning WHERE pla_id = 3"_s), QStringList { u"K"_s });
    }

    // A database that takes no changes (read-only, a login that may only read, a full disk) gets
    // no event acknowledged and keeps none of it; the log names why, the connection waits for
    // the back-off, and once it takes changes again the host's resends are stored once each.
    void databaseRefusesChanges_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("fault");
        for (const QString &engine : fixture::engines()) {
            if (engine != u"sqlserver"_s)
                QTest::addRow("read-only/%s", qPrintable(engine)) << engine << u"read-only"_s;
            if (engine != u"sqlite"_s)
                QTest::addRow("reader login/%s", qPrintable(engine)) << engine << u"reader"_s;
        }
        QTest::newRow("disk full/sqlite") << u"sqlite"_s << u"full"_s;
    }
    void databaseRefusesChanges()
    {
        FIXTURE_ENGINE();
        QFETCH(QString, fault);
        const QStringList setup = Ride3OnTheWay;
        const QString flags = u"MapPointOK apxod1 apxsv1 APXSD1"_s;
        const QList<QByteArray> events {
            "[RS2_EV,356000000000015,OD1,+12034550,0,1002,91437890,8529620]",
            "[RS2_EV,356000000000012,SV1,+12035000,0,0,91437890,8529620,1001,0,300,3]",
            "[RS2_EV,356000000000012,SD1,+12047000,0,91437890,8529620]",
        };
        QStringList stored;
        {
            Site clean(engine, setup, flags);
            clean.clock.advance(40000); // as long as the faults below last
            for (const QByteArray &event : events)
                clean.receive(event);
            stored = clean.snapshot();
        }

        Site site(engine, setup, flags);
        const QStringList before = site.snapshot();
        QSqlDatabase admin = site.workstation();
        const QString reader = u"reader_"_s + site.settings.xLoginDatabase.section(u'.', 0, 0).toLower();
        QStringList tables; // the reader's grants, per table where the server has no schema-wide grant
        if (engine == u"sqlserver"_s)
            tables = fixture::rows(admin, u"SELECT name FROM sys.tables"_s);
        const auto grantChanges = [&] {
            if (engine == u"postgresql"_s) {
                fixture::run(admin, u"GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1"_s.arg(reader));
                fixture::run(admin, u"GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1"_s.arg(reader));
            } else {
                for (const QString &table : tables)
                    fixture::run(admin, u"GRANT INSERT, UPDATE, DELETE ON %1 TO %2"_s.arg(table, reader));
                fixture::run(admin, u"GRANT EXECUTE ON PROC_ROUTESTATUS_CONTROLE TO %1"_s.arg(reader));
            }
        };
        QString mounted;
        const auto unmount = qScopeGuard([&] {
            if (!mounted.isEmpty())
                QProcess::execute(u"umount"_s, { u"-l"_s, mounted });
        });
        QString filler;

        if (fault == u"read-only"_s && engine == u"postgresql"_s) {
            fixture::run(admin, u"ALTER DATABASE %1 SET default_transaction_read_only = on"_s.arg(site.settings.xLoginDatabase));
            site.database.close();
        } else if (fault == u"reader"_s && engine == u"postgresql"_s) {
            fixture::run(admin, u"DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                                u"CREATE ROLE %1 LOGIN; END IF; END $$"_s.arg(reader));
            fixture::run(admin, u"GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1"_s.arg(reader));
            site.settings.xLoginSQL = reader;
            site.database.close();
        } else if (fault == u"reader"_s) {
            // A database handed out again may have its reader already.
            fixture::run(admin, u"IF SUSER_ID('%1') IS NULL CREATE LOGIN %1 WITH PASSWORD = 'Lees_4lleen'"_s.arg(reader));
            fixture::run(admin, u"IF USER_ID('%1') IS NULL CREATE USER %1 FOR LOGIN %1"_s.arg(reader));
            for (const QString &table : tables)
                fixture::run(admin, u"GRANT SELECT ON %1 TO %2"_s.arg(table, reader));
            site.settings.xLoginSQL = reader;
            site.settings.xPaswoordSQL = u"Lees_4lleen"_s;
            site.database.close();
        } else {
            // The file on a small file system of its own, then made read-only or filled up.
#ifdef Q_OS_UNIX
            if (geteuid() != 0)
#endif
                QSKIP("mounting a small file system needs root");
            site.database.close();
            mounted = site.dir.filePath(u"vol"_s);
            QVERIFY(QDir().mkpath(mounted));
            if (QProcess::execute(u"mount"_s, { u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=2m"_s, u"tmpfs"_s, mounted }) != 0) {
                mounted.clear();
                QSKIP("no small tmpfs could be mounted here");
            }
            const QString file = site.settings.xLoginDatabase;
            QVERIFY(QFile::copy(site.dir.filePath(file), mounted + u'/' + file));
            site.settings.xLoginDatabase = u"vol/"_s + file;
            site.database.ensureOpen();
            if (fault == u"read-only"_s) {
                site.database.close();
                QCOMPARE(QProcess::execute(u"mount"_s, { u"-o"_s, u"remount,ro"_s, mounted }), 0);
            } else {
                filler = mounted + u"/vulling"_s;
                QFile fill(filler);
                QVERIFY(fill.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                while (fill.write(block) == block.size() && fill.flush()) {
                }
            }
        }

        // Each event meets the database as it is, after the back-off of the one before.
        for (const QByteArray &event : events) {
            site.clock.advance(10000);
            const qsizetype from = site.log.lines().size();
            site.receive(event);
            const QString where = QString::fromLatin1(event) + u": "_s + site.texts(from).join(u'\n');
            QVERIFY2(site.host.writes.isEmpty(), qPrintable(where));
            // On the T-SQL peer every error of this kind has one code of its own, not SQL Server's.
            if (!(engine == u"sqlserver"_s && fixture::sqlServer()->runsPeer())) {
                QVERIFY2(site.texts(from).filter(u"M-> De database neemt geen wijzigingen aan"_s).size() == 1, qPrintable(where));
                QVERIFY2(!site.database.isOpen(), qPrintable(where));
            }
        }

        // The database takes changes again.
        if (fault == u"read-only"_s && engine == u"postgresql"_s)
            fixture::run(admin, u"ALTER DATABASE %1 SET default_transaction_read_only = off"_s.arg(site.settings.xLoginDatabase));
        else if (fault == u"reader"_s)
            grantChanges();
        else if (fault == u"full"_s)
            QVERIFY(QFile::remove(filler));
        else if (engine == u"sqlite"_s)
            QCOMPARE(QProcess::execute(u"mount"_s, { u"-o"_s, u"remount,rw"_s, mounted }), 0);
        site.clock.advance(10000);
        // A refused statement spends no key, so the rows must match the clean run's, keys and all.
        QCOMPARE(site.snapshot(), before);
        for (const QByteArray &event : events) {
            site.receive(event);
            QVERIFY2(site.host.writes == QStringList { u"[RS2_EV_ACK]"_s }, qPrintable(joined(site.sent)));
        }
        for (const QByteArray &event : events)
            site.receive(event); // resent: recognised, not stored again
        QCOMPARE(site.snapshot(), stored);
        site.database.close();
        if (engine == u"sqlserver"_s) {
            for (const QString &table : tables)
                fixture::run(admin, u"REVOKE INSERT, UPDATE, DELETE ON %1 FROM %2"_s.arg(table, reader));
            fixture::run(admin, u"REVOKE EXECUTE ON PROC_ROUTESTATUS_CONTROLE FROM %1"_s.arg(reader));
        }
    }

    // A dispatch workstation reading the embedded database in a long transaction does not hold
    // up an event's commit, nor does the commit disturb what the workstation reads.
    void readerDoesNotHoldUpAnEvent()
    {
        Site site(u"sqlite"_s, {}, u"MapPointOK apxsv1"_s);
        site.database.ensureOpen();
        const QString name = u"workstation"_s;
        {
            QSqlDatabase reader = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            reader.setDatabaseName(site.dir.filePath(site.settings.xLoginDatabase));
            QVERIFY(reader.open());
            fixture::run(reader, u"BEGIN"_s);
            QCOMPARE(fixture::scalar(reader, u"SELECT COUNT(*) FROM planning"_s).toInt(), 3);

            site.receive("[RS2_EV,356000000000012,SV1,+12046000,0,0,91437890,8529620,1001,0,250,0]");
            QCOMPARE(site.host.writes, QStringList { u"[RS2_EV_ACK]"_s });
            QCOMPARE(fixture::scalar(reader, u"SELECT COUNT(*) FROM planning"_s).toInt(), 3);
            fixture::run(reader, u"COMMIT"_s);
            QCOMPARE(fixture::scalar(reader, u"SELECT COUNT(*) FROM planning"_s).toInt(), 4);
            QCOMPARE(fixture::scalar(reader, u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
        }
        QSqlDatabase::removeDatabase(name);
    }
};

QTEST_GUILESS_MAIN(TestUnits)
#include "tst_units.moc"
