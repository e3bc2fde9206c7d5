// Vehicle events over real loopback TCP, on SQLite and PostgreSQL: the reply, the log lines,
// the status messages and the rows of each message; recorded host sessions; and a database
// server that stops in the middle of a shift start.
#include "app/applicationerrors.h"
#include "app/gateway.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/statements.h"
#include "events/eventtable.h"
#include "link/hostserver.h"
#include "link/inbound.h"
#include "link/linkstate.h"
#include "log/log.h"
#include "notify/notifiers.h"
#include "notify/statusxml.h"
#include "handlers.h"
#include "support/dbfixture.h"
#include "support/dispatchsite.h"
#include "support/sessions.h"
#include "support/testhost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Local = u"127.0.0.1"_s;

// The link as the gateway wires it, with the real event handlers and status rows, over a fresh
// dispatch database.
struct Link : DispatchSite
{
    // Link state shared by the dispatcher and the server declared below, so both see the same
    // connection.
    LinkState link;
    // Unlike a recording notifier, this writes each status message as a Statusmeldingen row, which
    // is what messages() counts and reads back through mel_opmerking.
    DatabaseNotifier status { statements, errors };
    LastPosition position;
    // Status exports go into the temporary directory, so each Link starts with none and removes
    // its own.
    StatusExport exporter { settings, clock, regional, dir.path() };
    // Chats are only recorded here; the lambda below always returns true, so queuing a chat never
    // fails in these tests.
    QStringList chats; // "text|vehicle" of every chat queued
    // The handlers take their parts in this fixed order: statements, log, notifier, errors,
    // settings, clock, last position, exporter, then the chat callback.
    VehicleEvents events { { statements, log, status, errors, settings, clock, position, exporter,
                             [this](const QString &text, const QString &vehicle) {
                                 chats << text + u'|' + vehicle;
                                 return true;
                             } } };
    // Members are built in declaration order, so the dispatcher comes after the events it forwards
    // to and the server after the dispatcher it reads into; moving a line above what it uses would
    // hand it an unbuilt object.
    InboundDispatcher dispatcher { log, link, settings, errors, events, clock, regional };
    HostServer server { log, link, settings, status, errors, dispatcher, regional };

    // A fixed clock keeps every time-derived value the same from run to run.
    explicit Link(const QString &engine) : DispatchSite(engine, QDateTime(QDate(2025, 12, 31), QTime(10, 0, 0)))
    {
        // Opened here so that run(), rows() and scalar() work before the server starts.
        database.open();
        // Log files go to the temporary directory; the tests read the lines back from log.lines()
        // rather than from disk.
        log.setLogDir(dir.path());
    }

    // Flags use applyFlags syntax, e.g. "pos16 -APXBV1" switches pos16 on and APXBV1 off; an
    // unknown name fails the test row.
    void apply(const QString &flags) { applyFlags(settings, flags); }
};

// The whole gateway over a fresh dispatch database, its listener on a free loopback port and
// its notifications to loopback; the first queue tick opens the database and the listener.
struct WholeGateway
{
    // Declared first because the gateway below takes dir.path() while it is being built.
    QTemporaryDir dir;
    // The test moves this clock by hand (clock.advance) to step past the reopening interval.
    FixedClock clock { QDateTime(QDate(2025, 12, 31), QTime(10, 0, 0)) };
    Regional regional;
    // Built from the directory, clock and regional settings above, so those three must stay
    // declared before it.
    Gateway g { dir.path(), clock, regional };
    // Port for the gateway's listener; the test host connects to it directly.
    const quint16 port = fixture::freePort();

    explicit WholeGateway(const QString &engine)
    {
        // create() comes before settings() is touched, so the settings changed below are the ones
        // the gateway later uses.
        g.create();
        Settings &s = g.settings();
        // Points the gateway at a fresh database of the given engine inside the temporary
        // directory.
        fixture::useFreshDatabase(s, engine, dir.path());
        // Turns the listener on, on the free port; the first queue tick then opens it.
        s.RamActive = true;
        s.RamPoort = QString::number(port);
        // Notifications go to another free loopback port, so they reach nothing outside the
        // machine.
        s.NotifyAddress = Local;
        s.NotifyPort = QString::number(fixture::freePort());
    }
};

// Rows come back as values joined by "|": "0|0|4711|0|0|96|" is user 0, ritstaat 0, ride 4711,
// vehicle 0, chauffeur 0, code 96, with an empty remark at the end.
const QString Transacties = u"SELECT tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, tra_opmerking FROM TRANSACTIES"_s;
// Rows with status 999 are left out, so only calls such as the 1000 of a voice request are
// compared.
const QString Calls = u"SELECT mel_status, mel_wagen, mel_ritnummer, mel_chauffeur FROM Statusmeldingen WHERE mel_status <> 999"_s;
// The fresh database already holds ritstaat 1 (see Ritstaat1), so any row here is one a message
// created.
const QString NewRitstaten = u"SELECT lsn_wag_id, lsn_chf_id, lsn_status, lsn_actie, lsn_kilometerstand_aanvang FROM ritstaten WHERE lsn_id > 1"_s;
// A fresh database reads "0|B|0" here; a shift end turns it into e.g. "1|E|987.65".
const QString Ritstaat1 = u"SELECT lsn_status, lsn_actie, lsn_kilometerstand_einde FROM ritstaten WHERE lsn_id = 1"_s;
const QString Positions = u"SELECT GPS_Imei, GPS_Statuscode, GPS_Latitude, GPS_Longitude FROM GPS"_s;
const QString Ride2 = u"SELECT pla_status, pla_spoed, pla_wagen, pla_chauffeur, pla_lsn FROM planning WHERE pla_id = 2"_s;
// Only refusal rows with this code are counted, so unrelated messages in the box do not disturb
// the check.
const QString Refusals = u"SELECT bbo_wag_id, bbo_code FROM berichtenbox WHERE bbo_code = 'TIM-016'"_s;
const QString Ritstaat2 = u"SELECT lsn_actie FROM ritstaten WHERE lsn_id = 2"_s;
const QString Released2 = u"SELECT pla_status, pla_bedrag_1, pla_km_map, pla_odo_stop FROM planning WHERE pla_id = 2"_s;
const QString Zone2 = u"SELECT lsn_taxizone FROM ritstaten WHERE lsn_id = 2"_s;

// Vehicle 4, identity "0042", on shift with ritstaat 2 and ride 2 in hand.
const QStringList Vehicle0042 {
    u"INSERT INTO wagens (wag_ludor, wag_bdr_id, wag_imei) VALUES (42, 1, '0042')"_s,
    u"INSERT INTO ritstaten (lsn_bdr_id, lsn_wag_id, lsn_chf_id, lsn_status, lsn_actie, lsn_rit) VALUES (1, 4, 2, 0, 'K', 2)"_s,
    u"UPDATE planning SET pla_status = 'K', pla_wagen = 4, pla_chauffeur = 2, pla_lsn = 2 WHERE pla_id = 2"_s,
};

// The acknowledgement the host gets for every accepted RS2_EV message, and also for RS2_GRO_TNACK
// and RS2_GRO_LOOS.
QByteArray ack()
{
    return "[RS2_EV_ACK]";
}

} // namespace

class TestDecoding : public QObject
{
    Q_OBJECT
private slots:
    // Started once before any data row and stopped after the last, so every engine's server is up
    // for all tests.
    void initTestCase() { fixture::startCluster(); }
    void cleanupTestCase() { fixture::stopCluster(); }

    void messages_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QByteArray>("message");
        // An empty reply means the message must go unanswered, which is how a failed message is
        // told apart from an accepted one.
        QTest::addColumn<QByteArray>("reply"); // empty: none
        // Log lines expected after the fixed first four of the message; the reply's two lines are
        // appended by messages() itself.
        QTest::addColumn<QStringList>("log");  // after the row's own line
        // The mel_opmerking of each Statusmeldingen row the message adds, in mel_id order; a voice
        // call row has an empty text, so Centralist rows list the spoken text and then an empty
        // string.
        QTest::addColumn<QStringList>("status"); // every new row's text, a voice call's empty
        QTest::addColumn<QStringList>("checks"); // queries
        // One entry per query in checks; an empty string means the query returns no rows.
        QTest::addColumn<QStringList>("rows");   // per query, its rows joined by ";"

        const QStringList none;
        const QString imei = u"356000000000012"_s;
        // Expected log line for a BOB event received from the loopback host.
        const QString bob = u"M-> BOB event ontvangst -> 127.0.0.1"_s;
        const QString voice = u"Chauffeur in wagen 356000000000012 verzoekt om spraakaanvraag"_s;
        const QString voiceLog = u"M-> EST (spraak) event ontvangst -> 127.0.0.1"_s;
        const QString od1 = u"M-> OD1 (aanvang dienst) event ontvangst -> 127.0.0.1"_s;
        const QString sd1 = u"M-> SD1 (einde dienst) event ontvangst -> 127.0.0.1"_s;
        const QStringList piet { u"Aanvang dienst Piet Jansen"_s };
        // The ritstaat a shift start of IMEI ...015 creates: vehicle 2, chauffeur 2, status 0,
        // action B, and the odometer +123456 stored as 1234.56.
        const QString shift15 = u"2|2|0|B|1234.56"_s;

        // An accepted ride writes one transaction with code 96 for ride 4711 and names the ride in
        // the status text.
        engineRow("BOB with a ride", none, QString(), QByteArray("[RS2_EV,356000000000012,BOB,4711]"), ack(), QStringList { bob },
                  QStringList { u"Chauffeur heeft rit 4711 aangenomen in wagen 356000000000012"_s }, QStringList { Transacties },
                  QStringList { u"0|0|4711|0|0|96|"_s });
        // Ride 0 still gets a status text naming ride 0, but no transaction row.
        engineRow("BOB with ride 0", none, QString(), QByteArray("[RS2_EV,356000000000012,BOB,0]"), ack(), QStringList { bob },
                  QStringList { u"Chauffeur heeft rit 0 aangenomen in wagen 356000000000012"_s }, QStringList { Transacties },
                  QStringList { QString() });
        // Without field 3 BOB is still acknowledged; the text speaks of a message instead of a
        // ride and nothing is written to TRANSACTIES.
        engineRow("BOB without a ride", none, QString(), QByteArray("[RS2_EV,356000000000012,BOB]"), ack(), QStringList { bob },
                  QStringList { u"Chauffeur heeft bericht aangenomen in wagen 356000000000012"_s }, QStringList { Transacties },
                  QStringList { QString() });
        // A refusal puts a TIM-016 box row for vehicle 4, returns ride 2 to status W with spoed 1
        // and vehicle, chauffeur and ritstaat cleared, and sets ritstaat 2 back to action B.
        engineRow("WOB", Vehicle0042, QString(), QByteArray("[RS2_EV,0042,WOB]"), ack(), none,
                  QStringList { u"Chauffeur heeft bericht niet aangenomen in wagen 0042"_s },
                  QStringList { Refusals, Ride2, Ritstaat2 }, QStringList { u"4|TIM-016"_s, u"W|1|0|0|0"_s, u"B"_s });
        // Without Centralist a voice request only posts its text; no call row is added.
        engineRow("EST 1", none, QString(), QByteArray("[RS2_EV,356000000000012,EST,1]"), ack(), QStringList { voiceLog },
                  QStringList { voice }, QStringList { Calls }, QStringList { QString() });
        // With Centralist the request also adds call 1000 for vehicle 1, which posts a second,
        // empty status row.
        engineRow("EST 1 for the automatic dispatcher", none, u"Centralist"_s, QByteArray("[RS2_EV,356000000000012,EST,1]"), ack(),
                  QStringList { voiceLog }, QStringList { voice, QString() }, QStringList { Calls }, QStringList { u"1000|1|0|0"_s });
        // An unknown identity is logged and reported as not found, and no call row is made.
        engineRow("EST 1 of an unknown vehicle", none, u"Centralist"_s, QByteArray("[RS2_EV,356000000000099,EST,1]"), ack(),
                  QStringList { voiceLog, u"M-> SPR event ontvangst -> 356000000000099 niet gevonden"_s },
                  QStringList { u"Chauffeur in wagen 356000000000099 verzoekt om spraakaanvraag"_s,
                                u"SPR event ontvangst -> 356000000000099 niet gevonden"_s },
                  QStringList { Calls }, QStringList { QString() });
        // Status 4 becomes a fixed chat-answer text; status 12 below is echoed as its bare number.
        engineRow("EST 4", none, QString(), QByteArray("[RS2_EV,356000000000012,EST,4]"), ack(),
                  QStringList { u"M-> Wagen 356000000000012 - EST event ontvangst -> chatbericht met NEE beantwoord"_s },
                  QStringList { u"Chauffeur in wagen 356000000000012 melding chatbericht met NEE beantwoord"_s }, none, none);
        engineRow("EST 12", none, QString(), QByteArray("[RS2_EV,356000000000012,EST,12]"), ack(),
                  QStringList { u"M-> Wagen 356000000000012 - EST event ontvangst -> 12"_s },
                  QStringList { u"Chauffeur in wagen 356000000000012 melding 12"_s }, none, none);
        // Status 0 is acknowledged and leaves no log line and no status row.
        engineRow("EST 0", none, QString(), QByteArray("[RS2_EV,356000000000012,EST,0]"), ack(), none, none, none, none);
        // Fields count from 0 at the RS2_EV tag: here the identity is field 1, EST field 2, so the
        // missing status is field 3, and the message goes unanswered.
        engineRow("EST without a status", none, QString(), QByteArray("[RS2_EV,356000000000012,EST]"), QByteArray(),
                  QStringList { u"M-> Veld 3 ontbreekt in [RS2_EV,356000000000012,EST]"_s }, none, none, none);
        // With SAC off, SAC is acknowledged and does nothing, even with Centralist on.
        engineRow("SAC off", none, u"Centralist"_s, QByteArray("[RS2_EV,356000000000012,SAC]"), ack(), none, none, QStringList { Calls },
                  QStringList { QString() });
        // With SAC on it acts like EST 1 for the automatic dispatcher: same log, same texts, same
        // call row.
        engineRow("SAC on", none, u"SAC Centralist"_s, QByteArray("[RS2_EV,356000000000012,SAC]"), ack(), QStringList { voiceLog },
                  QStringList { voice, QString() }, QStringList { Calls }, QStringList { u"1000|1|0|0"_s });
        // Unlike status 1, an unknown vehicle is not reported.
        engineRow("SAC of an unknown vehicle", none, u"SAC Centralist"_s, QByteArray("[RS2_EV,356000000000099,SAC]"), ack(),
                  QStringList { voiceLog }, QStringList { u"Chauffeur in wagen 356000000000099 verzoekt om spraakaanvraag"_s },
                  QStringList { Calls }, QStringList { QString() });
        // Start and end of a zwarte rit only log and post a text; no table is checked.
        engineRow("SO1", none, QString(), QByteArray("[RS2_EV,356000000000012,SO1]"), ack(),
                  QStringList { u"M-> SO1 (aanvang zwarte rit) event ontvangst -> 127.0.0.1"_s },
                  QStringList { u"Aanvang zwarte rit in wagen 356000000000012"_s }, none, none);
        engineRow("SOE", none, QString(), QByteArray("[RS2_EV,356000000000012,SOE]"), ack(),
                  QStringList { u"M-> SOE (einde zwarte rit) event ontvangst -> 127.0.0.1"_s },
                  QStringList { u"Einde zwarte rit in wagen 356000000000012"_s }, none, none);
        // With six fields there is no position, so only the shift start is stored even with
        // MapPointOK on.
        engineRow("OD1 with 6 fields", none, u"MapPointOK"_s, QByteArray("[RS2_EV,356000000000015,OD1,+123456,0,1002]"), ack(),
                  QStringList { od1 }, piet, QStringList { NewRitstaten, Positions }, QStringList { shift15, QString() });
        // The position needs field 7 as well: the shift stands, the message goes unanswered.
        // A message that fails keeps nothing of what it did before the failure.
        engineRow("OD1 with 7 fields", none, u"MapPointOK"_s, QByteArray("[RS2_EV,356000000000015,OD1,+123456,0,1002,91437890]"),
                  QByteArray(), QStringList { od1, u"M-> Veld 7 ontbreekt in [RS2_EV,356000000000015,OD1,+123456,0,1002,91437890]"_s },
                  none, QStringList { NewRitstaten, Positions }, QStringList { QString(), QString() });
        // With fields 6 and 7 present and MapPointOK on, the GPS row is stored with the identity,
        // the event code OD1 and the coordinates shown.
        engineRow("OD1 with a position", none, u"MapPointOK"_s,
                  QByteArray("[RS2_EV,356000000000015,OD1,+123456,0,1002,91437890,8529620]"), ack(), QStringList { od1 }, piet,
                  QStringList { NewRitstaten, Positions }, QStringList { shift15, u"356000000000015|OD1|52.3901|4.8871"_s });
        // Without MapPointOK the shift starts the same but no GPS row is written.
        engineRow("OD1 with a position, not stored", none, QString(),
                  QByteArray("[RS2_EV,356000000000015,OD1,+123456,0,1002,91437890,8529620]"), ack(), QStringList { od1 }, piet,
                  QStringList { NewRitstaten, Positions }, QStringList { shift15, QString() });
        // Field 5 is the pass number; without it no ritstaat is created and the message goes
        // unanswered.
        engineRow("OD1 without a pass number", none, QString(), QByteArray("[RS2_EV,356000000000015,OD1,+123456,0]"), QByteArray(),
                  QStringList { od1, u"M-> Veld 5 ontbreekt in [RS2_EV,356000000000015,OD1,+123456,0]"_s }, none,
                  QStringList { NewRitstaten }, QStringList { QString() });
        // A shift end closes ritstaat 1: status 1, action E, and the odometer +98765 stored as
        // 987.65.
        engineRow("SD1", none, QString(), QByteArray("[RS2_EV,356000000000012,SD1,+98765]"), ack(), QStringList { sd1 },
                  QStringList { u"Einde dienst in wagen 12"_s }, QStringList { Ritstaat1 }, QStringList { u"1|E|987.65"_s });
        // For SD1 the position sits in fields 6 and 7, one earlier than for OD1.
        engineRow("SD1 with a position", none, u"MapPointOK"_s, QByteArray("[RS2_EV,356000000000012,SD1,+98765,0,91437890,8529620]"),
                  ack(), QStringList { sd1 }, QStringList { u"Einde dienst in wagen 12"_s }, QStringList { Ritstaat1, Positions },
                  QStringList { u"1|E|987.65"_s, u"356000000000012|SD1|52.3901|4.8871"_s });
        // Without an odometer ritstaat 1 keeps its fresh values and no reply is sent.
        engineRow("SD1 without an odometer", none, QString(), QByteArray("[RS2_EV,356000000000012,SD1]"), QByteArray(),
                  QStringList { sd1, u"M-> Veld 3 ontbreekt in [RS2_EV,356000000000012,SD1]"_s }, none, QStringList { Ritstaat1 },
                  QStringList { u"0|B|0"_s });
        // Two fields are too few for any code: field 2 is reported missing.
        engineRow("too few fields", none, QString(), QByteArray("[RS2_EV,356000000000012]"), QByteArray(),
                  QStringList { u"M-> Veld 2 ontbreekt in [RS2_EV,356000000000012]"_s }, none, none, none);
        // An unknown code is acknowledged and changes nothing.
        engineRow("unknown code", none, QString(), QByteArray("[RS2_EV,356000000000012,XYZ,1]"), ack(), none, none, none, none);
        // Field 1 is a value of the look-up, never SQL.
        engineRow("IMEI trying SQL injection", none, QString(), QByteArray("[RS2_EV,x'OR'1'='1,SD1,100]"), ack(),
                  QStringList { sd1, u"M-> Wagen niet gevonden voor IMEI x'OR'1'='1"_s },
                  QStringList { u"Wagen niet gevonden voor IMEI x'OR'1'='1"_s },
                  QStringList { Ritstaat1 }, QStringList { u"0|B|0"_s });
        // The same holds for the voice-request look-up: the quoted text is only reported as not
        // found and no call row appears.
        engineRow("IMEI trying SQL injection on a voice request", none, u"Centralist"_s, QByteArray("[RS2_EV,'OR''=',EST,1]"), ack(),
                  QStringList { voiceLog, u"M-> SPR event ontvangst -> 'OR''=' niet gevonden"_s },
                  QStringList { u"Chauffeur in wagen 'OR''=' verzoekt om spraakaanvraag"_s,
                                u"SPR event ontvangst -> 'OR''=' niet gevonden"_s },
                  QStringList { Calls }, QStringList { QString() });

        // The ride events, for vehicle 0042 on its way with ride 2.
        const QStringList onTheWay = Vehicle0042 + QStringList { u"UPDATE ritstaten SET lsn_actie = 'T' WHERE lsn_id = 2"_s };
        // Expected log lines for start and end of a ride, each received from the loopback host.
        const QString sv1 = u"M-> SV1 (start rit) event ontvangst -> 127.0.0.1"_s;
        const QString bv1 = u"M-> BV1 (einde rit) event ontvangst -> 127.0.0.1"_s;
        // Status text posted when a ride ends, by BV1 or by a manual release.
        const QStringList endOfRide { u"Chauffeur in 0042 melding einde rit"_s };
        // Ride 2, ritstaat 2 and TRANSACTIES as they stand after onTheWay, expected whenever a
        // ride event fails or is ignored.
        const QStringList still { u"K|0|4|2|2"_s, u"T"_s, QString() };
        // Field 11 holds ride 2: ritstaat 2 goes from T to K, a transaction with code 7 is
        // written, and with MapPointOK the SV1 position is stored.
        engineRow("SV1", onTheWay, u"MapPointOK"_s, QByteArray("[RS2_EV,0042,SV1,+123456,0,0,91437890,8529620,1001,0,0,2]"), ack(),
                  QStringList { sv1, u"M-> Klant ingestapt in wagen 42 - rit 2 bijgewerkt "_s },
                  QStringList { u"Klant ingestapt in wagen 42"_s }, QStringList { Ride2, Ritstaat2, Transacties, Positions },
                  QStringList { u"K|0|4|2|2"_s, u"K"_s, u"0|2|2|4|0|7|"_s, u"0042|SV1|52.3901|4.8871"_s });
        // Field 11 is missing: no reply and ride, ritstaat and transactions all stay as they were.
        engineRow("SV1 without a ride number", onTheWay, QString(), QByteArray("[RS2_EV,0042,SV1,+123456,0,0,1,2,1001,0,0]"),
                  QByteArray(), QStringList { sv1, u"M-> Veld 11 ontbreekt in [RS2_EV,0042,SV1,+123456,0,0,1,2,1001,0,0]"_s },
                  none, QStringList { Ride2, Ritstaat2, Transacties }, still);
        // Ride 0 while the ritstaat is at B counts as a street hail: an Instaprit transaction with
        // code 7 and its own status text.
        engineRow("SV1 street hail", onTheWay + QStringList { u"UPDATE ritstaten SET lsn_actie = 'B' WHERE lsn_id = 2"_s }, QString(),
                  QByteArray("[RS2_EV,0042,SV1,+123456,0,0,1,2,1001,0,0,0]"), ack(),
                  QStringList { sv1, u"M-> Instaprit waargenomen 42"_s }, QStringList { u"Wagen 42 heeft een instaprit gestart"_s },
                  QStringList { Ritstaat2, Transacties }, QStringList { u"K"_s, u"0|2|4|4|2|7|Instaprit"_s });
        // Fifteen fields ending in ride 2, with the position in fields 12 and 13.
        const QByteArray bv1Message("[RS2_EV,0042,BV1,1500,4,5,6,7,23,50,10,11,91437890,8529620,2]");
        // Ride 2 is released as V with amount 0.73, km 1500 and odometer 15, ritstaat 2 goes to B
        // and a transaction with code 8 is written.
        engineRow("BV1 with 15 fields", onTheWay, u"MapPointOK"_s, bv1Message, ack(),
                  QStringList { bv1, u"M-> BV1 -> rit 2 bijgewerkt"_s }, endOfRide,
                  QStringList { Released2, Ritstaat2, Transacties, Positions },
                  QStringList { u"V|0.73|1500|15"_s, u"B"_s, u"0|2|2|4|0|8|"_s, u"0042|BV1|52.3901|4.8871"_s });
        // With pos16 the message needs field 16, so the same 15-field message fails and nothing
        // changes.
        engineRow("BV1 with pos16 and 15 fields", onTheWay, u"pos16"_s, bv1Message, QByteArray(),
                  QStringList { bv1, u"M-> Veld 16 ontbreekt in "_s + QString::fromLatin1(bv1Message) }, none,
                  QStringList { Ride2, Ritstaat2, Transacties }, still);
        // With APXBV1 off the ride is still released but no end-of-ride status text is posted.
        engineRow("BV1 with pos16", onTheWay, u"pos16 -APXBV1"_s, QByteArray("[RS2_EV,0042,BV1,1500,4,5,6,7,23,50,10,11,1,2,99,15,2]"),
                  ack(), QStringList { bv1, u"M-> BV1 -> rit 2 bijgewerkt"_s }, none, QStringList { Released2, Ritstaat2 },
                  QStringList { u"V|0.73|1500|15"_s, u"B"_s });
        // Without a ride number the vehicle's own ride is released, with zeros.
        engineRow("BV1 with ride 0", onTheWay, QString(), QByteArray("[RS2_EV,0042,BV1,1500,4,5,6,7,23,50,10,11,1,2,0]"), ack(),
                  QStringList { bv1, u"M-> BV1 -> geen ritnummer wagen 0042 bijgewerkt"_s }, endOfRide,
                  QStringList { Released2, Ritstaat2, Transacties }, QStringList { u"V|0|0|0"_s, u"B"_s, u"0|2|2|4|0|8|"_s });
        // With apxsv1 off and APXBV1 on, BV1 is acknowledged but ignored: nothing logged and
        // nothing changed.
        engineRow("BV1 while SV1 is not linked", onTheWay, u"-apxsv1 APXBV1"_s, bv1Message, ack(), none, none,
                  QStringList { Ride2, Ritstaat2, Transacties }, still);
        // Status 10 releases the vehicle by hand, with the same rows as BV1 with ride 0.
        engineRow("EST 10", onTheWay, QString(), QByteArray("[RS2_EV,0042,EST,10]"), ack(),
                  QStringList { u"M-> Wagen 0042 - EST handmatig vrijgemeld -> 10"_s },
                  QStringList { u"Chauffeur in wagen 0042 meld zich handmatig vrijgemeld"_s },
                  QStringList { Released2, Ritstaat2, Transacties }, QStringList { u"V|0|0|0"_s, u"B"_s, u"0|2|2|4|0|8|"_s });

        const QStringList moved { u"M-> Verplaatsing zone 7 wagen 42"_s };
        const QStringList movedStatus { u"Verplaatsing zone 7 wagen 42"_s };
        // With Zones on the zone in field 5, here 7, is written to ritstaat 2.
        engineRow("AS1 with 6 fields", Vehicle0042, u"Zones"_s, QByteArray("[RS2_EV,0042,AS1,0,3,7]"), ack(), moved, movedStatus,
                  QStringList { Zone2 }, QStringList { u"7"_s });
        // Five fields without Veld4 leave the zone alone and log nothing.
        engineRow("AS1 with 5 fields", Vehicle0042, u"Zones"_s, QByteArray("[RS2_EV,0042,AS1,0,7]"), ack(), none, none,
                  QStringList { Zone2 }, QStringList { u"0"_s });
        // With Veld4 the zone is read from field 4 instead, so five fields are enough.
        engineRow("AS1 with 5 fields and Veld4", Vehicle0042, u"Zones Veld4"_s, QByteArray("[RS2_EV,0042,AS1,0,7]"), ack(), moved,
                  movedStatus, QStringList { Zone2 }, QStringList { u"7"_s });
        engineRow("AS1 while zones are off", Vehicle0042, QString(), QByteArray("[RS2_EV,0042,AS1,0,3,7]"), ack(), none, none,
                  QStringList { Zone2 }, QStringList { u"0"_s });
        // An unknown vehicle changes no zone and, unlike a position report, posts no status text.
        engineRow("AS1 of an unknown vehicle", Vehicle0042, u"Zones"_s, QByteArray("[RS2_EV,0099,AS1,0,3,7]"), ack(), none, none,
                  QStringList { Zone2 }, QStringList { u"0"_s });
        engineRow("AS1 identity trying SQL injection", Vehicle0042, u"Zones"_s, QByteArray("[RS2_EV,x'OR'1'='1,AS1,0,3,7]"), ack(),
                  none, none, QStringList { Zone2 }, QStringList { u"0"_s });

        // Position reports get their own acknowledgement, not ack().
        const QString rgd = u"[RS2_RGD_ACK]"_s;
        // Both the 15-digit and the short identity find vehicle 0042; the GPS row keeps the
        // identity as sent, with status code ATU.
        engineRow("position report with a 15-digit identity", Vehicle0042, u"MapPointOK"_s,
                  QByteArray("[RS2_RGD,356000000000042,0,91437890,8529620]"), rgd.toLatin1(),
                  QStringList { u"M-> Wagen met IMEI 0042 - GPS - 91437890 / 8529620"_s }, none, QStringList { Positions },
                  QStringList { u"356000000000042|ATU|52.3901|4.8871"_s });
        engineRow("position report with a short identity", Vehicle0042, u"MapPointOK"_s, QByteArray("[RS2_RGD,42,0,91437890,8529620]"),
                  rgd.toLatin1(), QStringList { u"M-> Wagen met IMEI 0042 - GPS - 91437890 / 8529620"_s }, none,
                  QStringList { Positions }, QStringList { u"42|ATU|52.3901|4.8871"_s });
        // An unknown identity is logged and reported, and no GPS row is written, while the report
        // is still acknowledged.
        engineRow("position report of an unknown identity", Vehicle0042, u"MapPointOK"_s,
                  QByteArray("[RS2_RGD,356000000000099,0,91437890,8529620]"), rgd.toLatin1(),
                  QStringList { u"M-> Wagen met IMEI 0099 werd niet gevonden"_s },
                  QStringList { u"Wagen niet gevonden voor IMEI 0099"_s }, QStringList { Positions }, QStringList { QString() });
        // Without MapPointOK the report is acknowledged with nothing logged or stored.
        engineRow("position report, not stored", Vehicle0042, QString(), QByteArray("[RS2_RGD,356000000000042,0,91437890,8529620]"),
                  rgd.toLatin1(), none, none, QStringList { Positions }, QStringList { QString() });
        // Field 4 is the longitude; without it no reply and no row.
        engineRow("position report without a longitude", Vehicle0042, u"MapPointOK"_s,
                  QByteArray("[RS2_RGD,356000000000042,0,91437890]"), QByteArray(),
                  QStringList { u"M-> Veld 4 ontbreekt in [RS2_RGD,356000000000042,0,91437890]"_s }, none, QStringList { Positions },
                  QStringList { QString() });

        // The same checks and results as the WOB row: a refusal box row, ride 2 back to W and
        // ritstaat 2 back to B.
        const QStringList refused { Refusals, Ride2, Ritstaat2 };
        const QStringList returned { u"4|TIM-016"_s, u"W|1|0|0|0"_s, u"B"_s };
        // These three refusals each get an acknowledgement named after their own tag.
        engineRow("NOTRANSFER", Vehicle0042, QString(), QByteArray("[RS2_NOTRANSFER,0042]"), QByteArray("[RS2_NOTRANSFER_ACK]"), none,
                  none, refused, returned);
        engineRow("RS2_UNKNOWN_CAR", Vehicle0042, QString(), QByteArray("[RS2_UNKNOWN_CAR,0042]"),
                  QByteArray("[RS2_UNKNOWN_CAR_ACK]"), none, none, refused, returned);
        engineRow("GRO_UNKNOWN_CAR", Vehicle0042, QString(), QByteArray("[GRO_UNKNOWN_CAR,0042]"),
                  QByteArray("[GRO_UNKNOWN_CAR_ACK]"), none, none, refused, returned);
        // GRO_TNACK returns the ride the same way but is answered with the RS2_EV acknowledgement.
        engineRow("GRO_TNACK", Vehicle0042, QString(), QByteArray("[RS2_GRO_TNACK,0042,9]"), ack(), none, none, refused, returned);
        // Without field 1 no box row is made and ride 2 and ritstaat 2 stay unchanged.
        engineRow("GRO_TNACK without a vehicle", Vehicle0042, QString(), QByteArray("[RS2_GRO_TNACK]"), QByteArray(),
                  QStringList { u"M-> Veld 1 ontbreekt in [RS2_GRO_TNACK]"_s }, none, refused,
                  QStringList { QString(), u"K|0|4|2|2"_s, u"K"_s });
    }
    // Runs one message over real TCP and compares the reply, the log from the message on, the new
    // status rows and each check query.
    void messages()
    {
        FIXTURE_ENGINE();
        QFETCH(QStringList, setup);
        QFETCH(QString, flags);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, log);
        QFETCH(QStringList, status);
        QFETCH(QStringList, checks);
        QFETCH(QStringList, rows);

        // A fresh Link and database for every row, so rows do not see each other's changes.
        Link f(engine);
        // Setup SQL runs before the flags are applied and before the server starts.
        f.run(setup);
        f.apply(flags);
        // Started on port 0; the port actually bound is read back through server.port().
        f.server.start(0);
        TestHost host(f.server.port());
        // The server greets each connection; take() clears the greeting so only the message's
        // reply is compared.
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000"));
        host.take();
        // The row count and log size are taken now, so only what the message adds is compared.
        const QString seen = u"SELECT COUNT(*) FROM Statusmeldingen"_s;
        const int before = f.scalar(seen).toInt();
        const qsizetype from = f.log.lines().size();

        QVERIFY(deliver(f.log, host, message));
        QByteArray sent;
        // On return sent holds everything the host received for the message; an empty array means
        // no reply.
        QVERIFY(roundTrip(f.log, host, sent));
        QCOMPARE(sent, reply);

        QStringList texts = f.texts(from);
        // Lines from the round trip's connection test on are cut off.
        texts = texts.mid(0, texts.indexOf(u"<-- [RS2_CONN_TEST]"_s));
        QStringList expected = log;
        // A reply adds two log lines, the address and the reply itself; an unanswered message adds
        // neither.
        if (!reply.isEmpty())
            expected << u"--> "_s + Local << u"--> "_s + QString::fromLatin1(reply);
        // The first three lines are the same for every message: the raw receipt, the sender's
        // address and the message echoed.
        QCOMPARE(texts.mid(0, 3), QStringList({ u"<-- "_s + QString::fromLatin1(message), u"M-> "_s + Local,
                                                u"M-> "_s + QString::fromLatin1(message) }));
        // Starts at the fifth line, so the fourth is not compared.
        QCOMPARE(texts.mid(4), expected);

        // Rows are read in mel_id order and those present before the message are skipped.
        QStringList posted = f.rows(u"SELECT mel_opmerking FROM Statusmeldingen ORDER BY mel_id"_s).mid(before);
        QCOMPARE(posted, status);
        // Guards the data table: every check query must have exactly one expected result.
        QCOMPARE(checks.size(), rows.size());
        for (qsizetype i = 0; i < checks.size(); ++i)
            QCOMPARE(f.rows(checks[i]).join(u';'), rows[i]);
    }

    // An unloading report is acknowledged at once; with `Loosmelden` the delete order follows as
    // a message of its own.
    void unloading_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("ride");
        // Without Loosmelden only the acknowledgement comes back and ride 2 stays at K; with it
        // the delete order follows in the same bytes and the ride goes to L.
        engineRow("without Loosmelden", QString(), ack(), u"K|0|4|2|2"_s);
        engineRow("with Loosmelden", u"Loosmelden"_s, ack() + "[RS2_GRO_DELRIT,0042,DELRIT12345678]", u"L|0|4|2|2"_s);
    }
    void unloading()
    {
        FIXTURE_ENGINE();
        QFETCH(QString, flags);
        QFETCH(QByteArray, received);
        QFETCH(QString, ride);
        Link f(engine);
        // Ritstaat 2 is at action T, the same state as the ride events in messages().
        f.run(Vehicle0042 + QStringList { u"UPDATE ritstaten SET lsn_actie = 'T' WHERE lsn_id = 2"_s });
        f.apply(flags);
        f.server.start(0);
        TestHost host(f.server.port());
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000"));
        host.take();
        const qsizetype from = f.log.lines().size();
        QVERIFY(deliver(f.log, host, "[RS2_GRO_LOOS,0042,12345678]"));
        QByteArray sent;
        QVERIFY(roundTrip(f.log, host, sent));
        QCOMPARE(sent, received);
        QCOMPARE(f.rows(Ride2), QStringList { ride });
        const QStringList texts = f.texts(from);
        // The acknowledgement is logged with a leading "*".
        QVERIFY(texts.contains(u"M-> *[RS2_EV_ACK]"_s));
        // The delete order is logged as a write only in the row that expects it.
        QCOMPARE(texts.contains(u"--> [RS2_GRO_DELRIT,0042,DELRIT12345678]"_s), received != ack());
    }

    // The vehicle alone in its zone hears so at a later queue tick, through the whole gateway.
    void zoneChat_data() { fixture::engineColumn(); }
    void zoneChat()
    {
        FIXTURE_ENGINE();
        WholeGateway whole(engine);
        Gateway &g = whole.g;
        // Zones is set before the first tick opens the database and listener.
        g.settings().Zones = true;
        // This first tick opens the database and the listener.
        g.RamQOutTimerTimer();
        QVERIFY(g.server().isListening());
        // The vehicle is inserted on the gateway's own connection, after the tick has opened it.
        for (const QString &sql : Vehicle0042)
            fixture::run(g.database().connection(), sql);

        TestHost host(whole.port);
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000"));
        host.take();
        QVERIFY(deliver(g.log(), host, "[RS2_EV,0042,AS1,0,3,7]"));
        // The zone change is acknowledged first; the chat waits for a later tick.
        QTRY_COMPARE(host.received, ack());
        host.take();
        // This second tick sends the queued chat to the vehicle.
        g.RamQOutTimerTimer();
        QTRY_COMPARE(host.received, QByteArray("[RS2_VRY,0042,DE2Sector 7 - 1\r\n]"));
        QVERIFY(std::any_of(g.log().lines().begin(), g.log().lines().end(),
                            [](const QString &l) { return l.endsWith(u"Chatbericht aangemaakt voor 0042"_s); }));
        // The listener is stopped before the gateway goes out of scope.
        g.server().stop();
    }

    // A lost database connection in the middle of a ride event, a zone change, a position report
    // or an unloading report: no acknowledgement, so the host sends it again.
    void connectionLost_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QByteArray>("message");
        // Only engines with a server that can be stopped get rows.
        for (const QString &engine : fixture::serverEngines()) {
            const QByteArray e = engine.toLatin1();
            QTest::addRow("SV1/%s", e.data()) << engine << QString() << QByteArray("[RS2_EV,0042,SV1,+123456,0,0,1,2,1001,0,0,2]");
            QTest::addRow("BV1/%s", e.data()) << engine << QString() << QByteArray("[RS2_EV,0042,BV1,1500,4,5,6,7,23,50,10,11,1,2,2]");
            QTest::addRow("AS1/%s", e.data()) << engine << u"Zones"_s << QByteArray("[RS2_EV,0042,AS1,0,3,7]");
            QTest::addRow("position report/%s", e.data())
                << engine << u"MapPointOK"_s << QByteArray("[RS2_RGD,356000000000042,0,91437890,8529620]");
            QTest::addRow("unloading report/%s", e.data()) << engine << u"Loosmelden"_s << QByteArray("[RS2_GRO_LOOS,0042,12345678]");
        }
    }
    void connectionLost()
    {
        FIXTURE_ENGINE();
        // Rows for an engine whose server cannot be stopped here are not run.
        FIXTURE_STOPPABLE(engine)
        QFETCH(QString, flags);
        QFETCH(QByteArray, message);
        Link f(engine);
        f.run(Vehicle0042);
        f.apply(flags);
        f.server.start(0);
        TestHost host(f.server.port());
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000"));
        host.take();

        // The server goes down after the connection is made and before the message arrives.
        QVERIFY(fixture::stopServer(engine));
        QVERIFY(deliver(f.log, host, message));
        QByteArray sent;
        // The result is kept and the server restarted before any check, because a failing QVERIFY
        // returns at once and would leave the server down for later rows.
        const bool answered = roundTrip(f.log, host, sent);
        QVERIFY(fixture::startServer(engine));
        QVERIFY(answered);
        // No acknowledgement, so the host will send the message again.
        QCOMPARE(sent, QByteArray());
        // The lost connection leaves the database closed.
        QVERIFY(!f.database.isOpen());
    }

    // Recorded sessions: "> " what one read receives, "< " each write back, "? text" a log
    // line ending in text, "set Flag" a setting switched on, "exec SQL" a change made by the
    // dispatch workstations, "sql QUERY => rows" what the query returns then, its rows joined
    // by ";" and its values by "|".
    void sessions_data() { sessionFiles(QStringLiteral(KORVAN_TEST_DATA "/events")); }
    void sessions()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Every session runs on SQLite only.
        Link f(u"sqlite"_s);
        // Stands in for a TCP connection: dispatcher replies are collected in writes.
        RecordingConnection connection;
        int lineNo = 0;
        // How many of connection.writes a "< " line has matched so far.
        qsizetype checkedWrites = 0;
        while (!file.atEnd()) {
            // chopped(1) drops the newline, so every line of a session file, the last included,
            // must end with one.
            const QString line = QString::fromUtf8(file.readLine()).chopped(1);
            ++lineNo;
            // File and line, added to each failure message.
            const QByteArray where = path.toUtf8() + ':' + QByteArray::number(lineNo);
            if (line.startsWith(u"> "_s)) {
                // A new read may only come after every earlier write has been checked.
                QVERIFY2(connection.writes.size() == checkedWrites, where + " leaves a write unchecked");
                // The line goes straight to the dispatcher, without a socket.
                f.dispatcher.onRead(connection, line.mid(2));
            } else if (line.startsWith(u"< "_s)) {
                QVERIFY2(checkedWrites < connection.writes.size(), where + " expects a write");
                QCOMPARE(connection.writes[checkedWrites++], line.mid(2));
            } else if (line.startsWith(u"? "_s)) {
                const QString expected = line.mid(2);
                // Any log line so far may match, not only those since the last read.
                QVERIFY2(std::any_of(f.log.lines().begin(), f.log.lines().end(), [&](const QString &l) { return l.endsWith(expected); }),
                         where + " expects a log line ending " + expected.toUtf8());
            } else if (line.startsWith(u"set "_s)) {
                f.apply(line.mid(4));
            } else if (line.startsWith(u"exec "_s)) {
                f.run(line.mid(5));
            } else if (line.startsWith(u"sql "_s)) {
                // The query runs up to " => "; an arrow at the very start or a missing one fails
                // the line.
                const qsizetype arrow = line.indexOf(u" => "_s);
                QVERIFY2(arrow > 0, where);
                // Lines with any other prefix, blank ones included, are skipped.
                QCOMPARE(f.rows(line.mid(4, arrow - 4)).join(u';'), line.mid(arrow + 4));
            }
        }
        // A write left unchecked at the end of the file fails the session.
        QCOMPARE(connection.writes.size(), checkedWrites);
    }

    // The server stops before a shift start: no acknowledgement and no ritstaat, the listener
    // off at the next tick, and on again once the server is back.
    void serverStopsDuringShiftStart_data()
    {
        QTest::addColumn<QString>("engine");
        // One row per engine with a server that can be stopped.
        for (const QString &engine : fixture::serverEngines())
            QTest::newRow(qPrintable(engine)) << engine;
    }
    void serverStopsDuringShiftStart()
    {
        FIXTURE_ENGINE();
        FIXTURE_STOPPABLE(engine)
        WholeGateway whole(engine);
        Gateway &g = whole.g;
        FixedClock &clock = whole.clock;
        const quint16 port = whole.port;
        // The first tick opens the database and the listener.
        g.RamQOutTimerTimer();
        QVERIFY(g.server().isListening());

        TestHost host(port);
        QTRY_VERIFY(host.received.startsWith("[CONNECT_2000"));
        host.take();
        // A shift-independent event is acknowledged first, so the link and the database are known
        // to work before the server stops.
        QVERIFY(deliver(g.log(), host, "[RS2_EV,356000000000015,SO1]"));
        QTRY_COMPARE(host.received, ack());
        host.take();

        QVERIFY(fixture::stopServer(engine));
        const qsizetype from = g.log().lines().size();
        // The shift start that hits the stopped server.
        QVERIFY(deliver(g.log(), host, "[RS2_EV,356000000000015,OD1,+123456,0,1002]"));
        QByteArray sent;
        QVERIFY(roundTrip(g.log(), host, sent));
        QCOMPARE(sent, QByteArray());
        const QStringList lines = g.log().lines().mid(from);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            // The first 15 characters of each log line are dropped before comparing.
            return l.mid(15).startsWith(u"M-> In dienst nemen chauffeur mislukt voor IMEI 356000000000015 "_s);
        }));
        // The failed shift start leaves the database closed.
        QVERIFY(!g.database().isOpen());

        // This tick turns the listener off and logs why as its last line.
        g.RamQOutTimerTimer();
        QVERIFY(!g.server().isListening());
        QCOMPARE(g.log().lines().constLast().mid(15), u"M-> Ludor Korvan TIM server uitgeschakeld (database)"_s);
        g.RamQOutTimerTimer(); // the server is still down: the reopening fails, the listener stays off
        QVERIFY(!g.server().isListening());

        QVERIFY(fixture::startServer(engine));
        clock.advance(10000); // reopening is spaced out, never more than 10 seconds apart
        g.RamQOutTimerTimer();
        QVERIFY(g.server().isListening());
        // Once the server is back, the failed shift start has left no ritstaat.
        QCOMPARE(fixture::rows(g.database().connection(), NewRitstaten), QStringList());
        g.server().stop();
    }
};

// A non-GUI Qt main; the event loop it runs drives the sockets and the QTRY waits.
QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
