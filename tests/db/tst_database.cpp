// The connection, the dialects, the error handler and every named statement, on SQLite and on a
// real PostgreSQL server.
#include "app/applicationerrors.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/databaseerror.h"
#include "db/statements.h"
#include "log/log.h"
#include "support/dbfixture.h"
#include "support/dispatchsite.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using namespace Qt::Literals::StringLiterals;

namespace {

// One gateway connection to a fresh dispatch database of the engine the test row names.
struct Db : DispatchSite
{
    // The tests below read rows they never insert, such as vehicle 12, ride 2 and driver 1002.
    // They therefore depend on the data that DispatchSite sets up when demo is left at its default
    // of true. The clock is fixed to a moment with milliseconds, so the checks that compare stored
    // times against clock.now() also show that the milliseconds survive.
    explicit Db(const QString &engine, bool demo = true)
        : DispatchSite(engine, QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16, 250)), demo)
    {
    }
};

} // namespace

// Qt Test runs each private slot as one test. Where a slot has a matching _data slot, it runs once
// per row that the _data slot adds. Most slots here use engines() as their _data, so each runs
// once per database engine from fixture::engineColumn().
class TestDatabase : public QObject
{
    Q_OBJECT

    static void engines() { fixture::engineColumn(); }

// FIXTURE_ENGINE() introduces the engine variable that the Db declaration then uses. The macro has
// no trailing semicolon, so the caller's "ENGINE();" supplies it. It can only be used in a slot
// whose _data slot adds the engine column.
#define ENGINE()                                                                                                       \
    FIXTURE_ENGINE();                                                                                                  \
    Db f(engine)

private slots:
    // Runs once before the first slot. cleanupTestCase runs once after the last one, so the
    // servers that the engine rows connect to stay up for the whole run.
    void initTestCase() { fixture::startCluster(); }
    void cleanupTestCase() { fixture::stopCluster(); }

    // On SQLite the gateway writes its times in the form of the schema's data and the
    // workstations, so that the oldest waiting message is the oldest by text as by time.
    void sqliteTimesInTheSchemaForm()
    {
        // The clock is fixed with 837 milliseconds so that the stored text shows whether the
        // milliseconds are written.
        DispatchSite site(u"sqlite"_s, QDateTime(QDate(2026, 12, 10), QTime(16, 23, 30, 837)));
        site.statements.updatePlanning(1, { { QLatin1StringView("pla_tijdstip_bestemmen"), site.clock.now() } });
        // rows() joins each row's columns with a bar, so this is one row: the stored value, then
        // SQLite's typeof for it. "text" confirms the time went in as a string with a space
        // separator and three-digit milliseconds.
        QCOMPARE(site.rows(u"SELECT pla_tijdstip_bestemmen, typeof(pla_tijdstip_bestemmen) FROM planning WHERE pla_id = 1"_s),
                 QStringList { u"2026-12-10 16:23:30.837|text"_s });

        // Only the two messages added here may compete for "oldest pending", so earlier rows are
        // removed first.
        site.run(u"DELETE FROM berichtenbox"_s);
        // A dispatcher's order a moment later than one the gateway stores.
        site.run(u"INSERT INTO berichtenbox (bbo_soort, bbo_wag_id, bbo_verwerkt, bbo_datum, bbo_pla_id, bbo_actie)"
                 " VALUES (12, 1, 0, '2026-12-10 16:23:30.900', 2, 1)"_s);
        // The gateway's message is stamped .837, earlier than the dispatcher's .900, so
        // ADOUitgaand must return this one (pla_id 3). If the gateway wrote "T" between date and
        // time, its text would sort after the dispatcher's, because "T" sorts above a space. The
        // dispatcher's pla_id 2 would then come first.
        site.statements.ADOBerichtenInkomend({ { QLatin1StringView("bbo_soort"), 12 },
                                               { QLatin1StringView("bbo_wag_id"), 1 },
                                               { QLatin1StringView("bbo_datum"), site.clock.now() },
                                               { QLatin1StringView("bbo_pla_id"), 3 },
                                               { QLatin1StringView("bbo_actie"), 1 } });
        QCOMPARE(site.statements.ADOUitgaand()->value(u"bbo_pla_id"_s).toInt(), 3);
        // Rows written before, with a "T", still read as times.
        site.run(u"UPDATE planning SET pla_tijdstip = '2026-12-10T09:15:00.000' WHERE pla_id = 1"_s);
        // A "T"-form value such as 09:15:00.000 must still come back as a valid QDateTime, not as
        // text or an invalid time.
        QCOMPARE(site.statements.ADORITBIJWERKEN(1)->value(u"pla_tijdstip"_s).toDateTime(),
                 QDateTime(QDate(2026, 12, 10), QTime(9, 15)));
    }

    void vehicleLookups_data() { engines(); }
    void vehicleLookups()
    {
        ENGINE();
        // ADOWagens finds a vehicle by identity alone. An unknown identity gives an empty result
        // rather than an exception, which is what QVERIFY(!...) relies on.
        auto v = f.statements.ADOWagens(u"356000000000012"_s);
        QVERIFY(v);
        QCOMPARE(v->value(u"wag_ludor"_s).toInt(), 12);
        QVERIFY(!f.statements.ADOWagens(u"356000000000099"_s));

        // ADOWAGEN joins the company, which is why bdr_id is readable here and why a vehicle
        // without a company row drops out below.
        v = f.statements.ADOWAGEN(u"356000000000015"_s);
        QVERIFY(v);
        QCOMPARE(v->value(u"wag_ludor"_s).toInt(), 15);
        QCOMPARE(v->value(u"bdr_id"_s).toInt(), 1);

        // A vehicle whose company row is missing is not found through the join.
        f.run(u"INSERT INTO wagens (wag_ludor, wag_bdr_id, wag_imei) VALUES (30, 99, '356000000000030')"_s);
        // Vehicle 30 points at company 99, which has no row, so the join returns nothing while the
        // plain lookup on the next line still finds it.
        QVERIFY(!f.statements.ADOWAGEN(u"356000000000030"_s));
        QVERIFY(f.statements.ADOWagens(u"356000000000030"_s));

        // Its parameter is 20 characters wide: a longer identity is compared by its first 20.
        f.run(u"INSERT INTO wagens (wag_ludor, wag_bdr_id, wag_imei) VALUES (31, 1, '12345678901234567890')"_s);
        // The 23-character argument matches the stored 20-character identity only because the
        // bound parameter keeps its first 20 characters.
        QVERIFY(f.statements.ADOWAGEN(u"12345678901234567890XYZ"_s));

        // Vehicle text from the link is a value, never SQL.
        QVERIFY(!f.statements.ADOWAGEN(u"x' OR '1'='1"_s));
        QVERIFY(!f.statements.ADOWagens(u"x' OR '1'='1"_s));

        // Lookups by id: vehicle 2 carries identity ...015, vehicle 1 is fleet number 12, and id
        // 77 has no row.
        QCOMPARE(f.statements.ADOIMEI(2)->value(u"wag_imei"_s).toString(), u"356000000000015"_s);
        QCOMPARE(f.statements.ADOZOEKWAGEN(1)->value(u"wag_ludor"_s).toInt(), 12);
        QVERIFY(!f.statements.ADOZOEKWAGEN(77));
    }

    void driverAndCompanyLookups_data() { engines(); }
    void driverAndCompanyLookups()
    {
        ENGINE();
        // A driver is found by number together with company. The same number 1002 under company 2
        // gives no row.
        auto d = f.statements.ADOChauffeurs(u"1002"_s, 1);
        QVERIFY(d);
        QCOMPARE(d->value(u"chf_naam"_s).toString(), u"Jansen"_s);
        QVERIFY(!f.statements.ADOChauffeurs(u"1002"_s, 2));
        QVERIFY(!f.statements.ADOChauffeurs(u"9999"_s, 1));
        auto c = f.statements.ADOConstanten(1);
        QVERIFY(c);
        QCOMPARE(c->value(u"con_standaard_uren"_s).toInt(), 8);
        // Compared trimmed, so any padding that a fixed-width column returns on some engine does
        // not affect the check.
        QCOMPARE(c->value(u"con_land"_s).toString().trimmed(), u"NL"_s);
        QVERIFY(!f.statements.ADOConstanten(5));
    }

    void shiftLookups_data() { engines(); }
    void shiftLookups()
    {
        ENGINE();
        // The first argument is the shift and the second the vehicle or company it must match.
        // Only the pair (1, 1) exists in the data.
        QVERIFY(f.statements.ADOLSNDIENST(1, 1));
        QVERIFY(!f.statements.ADOLSNDIENST(1, 2));
        QCOMPARE(f.statements.ADODIENSTEINDE(1)->value(u"lsn_omschrijving"_s).toString(), u"Dienst Anna"_s);
        QVERIFY(!f.statements.ADODIENSTEINDE(2));
        QVERIFY(f.statements.ADOLSN(1));
        // ADOZOEKACTIEVERIT finds nothing until the shift gets action 'T' and a ride number.
        QVERIFY(!f.statements.ADOZOEKACTIEVERIT(1));

        // After this update the same shift flips between the two lookups: ADOZOEKACTIEVERIT now
        // finds it and ADOLSN no longer does. So a shift is in at most one of them.
        f.run(u"UPDATE ritstaten SET lsn_actie = 'T', lsn_rit = 2 WHERE lsn_id = 1"_s);
        QVERIFY(f.statements.ADOZOEKACTIEVERIT(1));
        QVERIFY(!f.statements.ADOLSN(1));
        // Found through the vehicle's identity: vehicle 12 has the open shift with ride 2, and
        // vehicle 15 has no shift.
        QCOMPARE(f.statements.ADOZoekWagenEnLSN(u"356000000000012"_s)->value(u"lsn_rit"_s).toInt(), 2);
        QVERIFY(!f.statements.ADOZoekWagenEnLSN(u"356000000000015"_s));

        // A closed shift is no longer found.
        f.run(u"UPDATE ritstaten SET lsn_status = 1 WHERE lsn_id = 1"_s);
        // Setting lsn_status to 1 closes the shift, and ADODIENSTEINDE only returns open shifts.
        QVERIFY(!f.statements.ADODIENSTEINDE(1));
    }

    void countsAndMaxima_data() { engines(); }
    void countsAndMaxima()
    {
        ENGINE();
        // Counts the shifts in zone 7. After every shift is moved into zone 7 the count is 1, so
        // the data holds a single shift.
        QCOMPARE(f.statements.ADOZones(7)->value(u"Aantal"_s).toInt(), 0);
        f.run(u"UPDATE ritstaten SET lsn_taxizone = 7"_s);
        QCOMPARE(f.statements.ADOZones(7)->value(u"Aantal"_s).toInt(), 1);

        // With no ride matching, the aggregate over zero rows is NULL, not 0. After rides 1 and 2
        // get status K on vehicle 1, the value is 2.
        QVERIFY(f.statements.ADORITNUMMER(1)->value(u"waarde"_s).isNull());
        f.run(u"UPDATE planning SET pla_status = 'K', pla_wagen = 1 WHERE pla_id IN (1, 2)"_s);
        QCOMPARE(f.statements.ADORITNUMMER(1)->value(u"waarde"_s).toInt(), 2);
    }

    void rides_data() { engines(); }
    void rides()
    {
        ENGINE();
        auto r = f.statements.ADOPlanning(2);
        QVERIFY(r);
        QCOMPARE(r->value(u"pla_naam_reiziger"_s).toString(), u"Mevr. de Vries"_s);
        QCOMPARE(r->value(u"rei_naam"_s).toString(), u"Mevr. de Vries"_s);
        QCOMPARE(r->value(u"vpd_pasnummer"_s).toString(), u"ZV-40112"_s);
        // Without a passenger the joined columns are empty.
        r = f.statements.ADOPlanning(1);
        QVERIFY(r);
        QVERIFY(r->value(u"vpd_pasnummer"_s).isNull());
        QVERIFY(!f.statements.ADOPlanning(99));

        QCOMPARE(f.statements.ADORITUIT(3)->value(u"pla_extern"_s).toInt(), 70012345);
        QCOMPARE(f.statements.ADORITBIJWERKEN(3)->value(u"pla_eigenaar"_s).toString(), u"004"_s);
        // Id 0 matches no ride, so the result is empty.
        QVERIFY(!f.statements.ADORITBIJWERKEN(0));
        // The computed date and time of the ride.
        QCOMPARE(r->value(u"pla_datumtijd"_s).toDateTime(), QDateTime(QDate(2026, 12, 8), QTime(9, 30)));
    }

    void outgoingAndPolling_data() { engines(); }
    void outgoingAndPolling()
    {
        ENGINE();
        // The two messages are for the same vehicle: a pending one at 08:00 and a processed one at
        // 07:00. The older one must be skipped because it is processed.
        f.run(u"INSERT INTO berichtenbox (bbo_soort, bbo_wag_id, bbo_datum, bbo_verwerkt, bbo_pla_id, bbo_actie)"
              " VALUES (12, 2, '2026-12-08 08:00:00', 0, 2, 1)"_s);
        f.run(u"INSERT INTO berichtenbox (bbo_soort, bbo_wag_id, bbo_datum, bbo_verwerkt, bbo_pla_id, bbo_actie)"
              " VALUES (12, 2, '2026-12-08 07:00:00', 1, 3, 1)"_s);
        // The oldest pending one, with its vehicle.
        auto m = f.statements.ADOUitgaand();
        QVERIFY(m);
        QCOMPARE(m->value(u"bbo_pla_id"_s).toInt(), 2);
        // The outgoing message carries its vehicle's identity through a join: vehicle 2 is ...015.
        QCOMPARE(m->value(u"wag_imei"_s).toString(), u"356000000000015"_s);
        // Once message 2 is marked processed, the oldest pending message is the one for ride 1.
        f.statements.updateBerichtenbox(m->value(u"bbo_id"_s).toInt(), { { "bbo_verwerkt"_L1, 1 } });
        QCOMPARE(f.statements.ADOUitgaand()->value(u"bbo_pla_id"_s).toInt(), 1);

        // One request per open shift of a polled vehicle, in fleet-number order.
        f.run(u"INSERT INTO ritstaten (lsn_wag_id, lsn_status, lsn_actie) VALUES (2, 0, 'B')"_s);
        f.run(u"INSERT INTO ritstaten (lsn_wag_id, lsn_status, lsn_actie) VALUES (2, 0, 'B')"_s);
        f.run(u"INSERT INTO ritstaten (lsn_wag_id, lsn_status, lsn_actie) VALUES (3, 0, 'B')"_s);
        QStringList polled;
        for (const QSqlRecord &row : f.statements.ADOGPSPOL())
            polled << row.value(u"wag_ludor"_s).toString();
        QCOMPARE(polled, QStringList({ "12", "15", "15" }));
    }

    // Inserts write the columns given and leave the rest to the database's defaults.
    void insertsKeepDefaults_data() { engines(); }
    void insertsKeepDefaults()
    {
        ENGINE();
        // Inserting 120 characters stores 100, so the insert cuts text to the column's width
        // rather than failing.
        const QString text120 = QString(120, u'x');
        f.statements.ADOMeldingen({ { "mel_status"_L1, 999 }, { "mel_opmerking"_L1, text120 } });
        QCOMPARE(f.scalar(u"SELECT mel_opmerking FROM Statusmeldingen"_s).toString(), QString(100, u'x'));
        // Neither mel_wagen nor mel_datum was given. The first reads 0 and the second is filled,
        // both from the table's defaults.
        QCOMPARE(f.scalar(u"SELECT mel_wagen FROM Statusmeldingen"_s).toInt(), 0);
        QVERIFY(!f.scalar(u"SELECT mel_datum FROM Statusmeldingen"_s).isNull());

        // The remark is 26 characters of quotes, a semicolon and an SQL comment marker, plus 40
        // r's, 66 in all. It must come back as its first 50 characters, unchanged in content.
        f.statements.ADORIT({ { "pla_status"_L1, u"K"_s },
                              { "pla_wagen"_L1, 1 },
                              { "pla_opmerking"_L1, u"it's a \"quoted\" remark; --"_s + QString(40, u'r') },
                              { "pla_km_map"_L1, decimalText(12.345) },
                              { "pla_tijdstip"_L1, f.clock.now() } });
        const QString last = u"SELECT %1 FROM planning WHERE pla_id = (SELECT MAX(pla_id) FROM planning)"_s;
        QCOMPARE(f.scalar(last.arg(u"pla_opmerking"_s)).toString(),
                 (u"it's a \"quoted\" remark; --"_s + QString(40, u'r')).left(50));
        // pla_rolstoel was not given, so it reads its default of 0.
        QCOMPARE(f.scalar(last.arg(u"pla_rolstoel"_s)).toInt(), 0);
        QCOMPARE(f.scalar(last.arg(u"pla_tijdstip"_s)).toDateTime(), f.clock.now());

        // decimalText gives four places, rounding half to even: 0.00125 becomes 0.0012 and 0.00135
        // becomes 0.0014. A 30-character status code is stored as 20.
        f.statements.ADOGPS({ { "GPS_Imei"_L1, u"356000000000012"_s },
                              { "GPS_Latitude"_L1, decimalText(0.00125) },
                              { "GPS_Longitude"_L1, decimalText(0.00135) },
                              { "GPS_Statuscode"_L1, QString(30, u'A') } });
        QCOMPARE(f.scalar(u"SELECT GPS_Latitude FROM GPS"_s).toDouble(), 0.0012);
        QCOMPARE(f.scalar(u"SELECT GPS_Longitude FROM GPS"_s).toDouble(), 0.0014);
        QCOMPARE(f.scalar(u"SELECT GPS_Statuscode FROM GPS"_s).toString(), QString(20, u'A'));

        // "OD1 aanvang dienst wagen" is 24 characters and keeps its first 20. bbo_verwerkt was not
        // given, so the message starts as pending (0).
        f.statements.ADOBerichtenInkomend({ { "bbo_soort"_L1, 3 }, { "bbo_code"_L1, u"OD1 aanvang dienst wagen"_s } });
        QCOMPARE(f.scalar(u"SELECT bbo_code FROM berichtenbox WHERE bbo_soort = 3"_s).toString(), u"OD1 aanvang dienst w"_s);
        QCOMPARE(f.scalar(u"SELECT bbo_verwerkt FROM berichtenbox WHERE bbo_soort = 3"_s).toInt(), 0);
    }

    // Text as the dispatch workstations read it: single-byte columns in the database's code page
    // (Windows-1252 on SQL Server), the two memo columns that the dispatchers write in Unicode;
    // also where the gateway runs without a locale, as a service may. A missing time is NULL.
    void textAndTimesAsStored_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("noLocale");
        // Each engine gets two rows: one under the process's locale and one with LC_CTYPE set to
        // "C".
        for (const QString &engine : fixture::engines()) {
            QTest::newRow(qPrintable(engine)) << engine << false;
            QTest::newRow(qPrintable(engine + u" without a locale"_s)) << engine << true;
        }
    }
    void textAndTimesAsStored()
    {
        ENGINE();
        QFETCH(bool, noLocale);
        // The current LC_CTYPE is saved and restored by the scope guard. A failing QCOMPARE
        // returns early, and without the guard that would leave "C" in force for the slots that
        // follow.
        const QByteArray locale = setlocale(LC_CTYPE, nullptr);
        if (noLocale)
            setlocale(LC_CTYPE, "C");
        const auto restore = qScopeGuard([&] { setlocale(LC_CTYPE, locale.constData()); });

        const QString remark = u"Café ë € 12"_s;
        // The remark holds accented letters and the euro sign, none of which is ASCII. It must
        // read back identical on every engine and under either locale.
        f.statements.ADOMeldingen({ { "mel_status"_L1, 999 }, { "mel_opmerking"_L1, remark } });
        QCOMPARE(f.scalar(u"SELECT mel_opmerking FROM Statusmeldingen"_s).toString(), remark);
        if (engine == u"sqlserver"_s)
            QCOMPARE(f.scalar(u"SELECT CAST(mel_opmerking AS VARBINARY(100)) FROM Statusmeldingen"_s).toByteArray(),
                     QByteArray("Caf\xe9 \xeb \x80 12"));
        f.statements.updatePlanning(1, { { "pla_opmerking"_L1, u"Ærø"_s } });
        QCOMPARE(f.statements.ADOPlanning(1)->value("pla_opmerking").toString(), u"Ærø"_s);

        // Over 5000 characters, with several scripts, a CRLF and a trailing blank, so any cut,
        // line-ending change or trim would show in the comparison. The memo holds no single quote,
        // so wrapping it as a literal is enough. On SQL Server the N prefix makes that literal
        // Unicode.
        const QString memo = u"Łódź → Zürich, 中文 €\r\nregel 2 "_s + QString(5000, u'x');
        const QString literal = (engine == u"sqlserver"_s ? u"N'"_s : u"'"_s) + memo + u'\'';
        f.run({ u"UPDATE planning SET pla_tekst = "_s + literal + u" WHERE pla_id = 1"_s,
                u"UPDATE berichtenbox SET bbo_pakket = "_s + literal + u" WHERE bbo_id = 1"_s });
        QCOMPARE(f.statements.ADOPlanning(1)->value("pla_tekst").toString(), memo);
        QCOMPARE(f.statements.ADOUitgaand()->value("bbo_pakket").toString(), memo);

        // The demo's open shift has no end; the milliseconds of a time are kept.
        QVERIFY(f.statements.ADODIENSTEINDE(1)->value("lsn_einde").isNull());
        // A QVariant with the QDateTime type but no value is a typed null, and it must be stored
        // as NULL, not as some default time.
        f.statements.updateBerichtenbox(1, { { "bbo_datum"_L1, QVariant(QMetaType::fromType<QDateTime>()) } });
        QVERIFY(f.statements.ADOUitgaand()->value("bbo_datum").isNull());
        // The last 997 milliseconds of the year must round-trip exactly.
        const QDateTime late(QDate(2026, 12, 31), QTime(23, 59, 59, 997));
        f.statements.updateBerichtenbox(1, { { "bbo_datum"_L1, late } });
        QCOMPARE(f.statements.ADOUitgaand()->value("bbo_datum").toDateTime(), late);
    }

    void updatesAndCommands_data() { engines(); }
    void updatesAndCommands()
    {
        ENGINE();
        // "KX" is stored as "K", so the status column holds one character. Ride 1 stays "P", which
        // shows that only ride 2 was updated.
        f.statements.updatePlanning(2, { { "pla_status"_L1, u"KX"_s }, { "pla_odo_start"_L1, decimalText(1203.455) } });
        QCOMPARE(f.scalar(u"SELECT pla_status FROM planning WHERE pla_id = 2"_s).toString(), u"K"_s);
        QCOMPARE(f.scalar(u"SELECT pla_status FROM planning WHERE pla_id = 1"_s).toString(), u"P"_s);

        f.statements.setRitstaatActie(1, u'K');
        QCOMPARE(f.scalar(u"SELECT lsn_actie FROM ritstaten WHERE lsn_id = 1"_s).toString(), u"K"_s);
        // setRitstaatUnloaded changes the action to 'L' only when lsn_route is 0. With route 1 the
        // action stays 'K'.
        f.statements.updateRitstaat(1, { { "lsn_route"_L1, 1 } });
        f.statements.setRitstaatUnloaded(1);
        QCOMPARE(f.scalar(u"SELECT lsn_actie FROM ritstaten WHERE lsn_id = 1"_s).toString(), u"K"_s);
        f.statements.updateRitstaat(1, { { "lsn_route"_L1, 0 } });
        f.statements.setRitstaatUnloaded(1);
        QCOMPARE(f.scalar(u"SELECT lsn_actie FROM ritstaten WHERE lsn_id = 1"_s).toString(), u"L"_s);
        f.statements.setRitstaatActie(1, u'B');
        QCOMPARE(f.scalar(u"SELECT lsn_actie FROM ritstaten WHERE lsn_id = 1"_s).toString(), u"B"_s);

        // The arguments are the zone (14) first and then the shift (1). The call also stamps
        // lsn_taxizone_tijd.
        f.statements.updateTaxizone(14, 1);
        QCOMPARE(f.scalar(u"SELECT lsn_taxizone FROM ritstaten WHERE lsn_id = 1"_s).toInt(), 14);
        const QDateTime stamped = f.scalar(u"SELECT lsn_taxizone_tijd FROM ritstaten WHERE lsn_id = 1"_s).toDateTime();
        QVERIFY(stamped.isValid());
        if (engine == "sqlite"_L1) // the server clock is the gateway's clock there
            QCOMPARE(stamped, f.clock.now());

        // The remark holds single quotes and must be stored unchanged, so the values are not
        // spliced into the SQL text.
        f.statements.insertTransactie(0, 1, 2, 1, 1, 7, u"Klant ingestapt '1'"_s);
        QCOMPARE(f.scalar(u"SELECT tra_code FROM TRANSACTIES"_s).toInt(), 7);
        QCOMPARE(f.scalar(u"SELECT tra_opmerking FROM TRANSACTIES"_s).toString(), u"Klant ingestapt '1'"_s);
        // No result is read: the call passes as long as it throws nothing.
        f.statements.routestatusControle(1);
    }

    void decimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 12.5 << "12.5000";
        QTest::newRow("half to even, down") << 0.00125 << "0.0012";
        QTest::newRow("half to even, up") << 0.00135 << "0.0014";
        QTest::newRow("negative") << -3.25 << "-3.2500";
        QTest::newRow("negative below one") << -0.5 << "-0.5000";
        // 12034567 / 100 is 120345.67, written with four places as 120345.6700.
        QTest::newRow("odometer") << 12034567.0 / 100 << "120345.6700";
        QTest::newRow("zero") << 0.0 << "0.0000";
    }
    void decimals()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(decimalText(value), text);
    }

    // The same lookup runs three times on one prepared query. After close(), the next call opens
    // the connection again and must prepare on the new one instead of using the old query.
    void statementsReuseOnePreparedQuery()
    {
        Db f(u"sqlite"_s);
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.statements.ADOWagens(u"356000000000012"_s));
        // Reopening prepares again on the new connection.
        f.database.close();
        QVERIFY(f.statements.ADOWagens(u"356000000000012"_s));
    }

    void missingSqliteFileIsAnError()
    {
        Db f(u"sqlite"_s);
        // Opening a missing SQLite file must fail without creating it. The check after the throw
        // confirms that no file appeared.
        f.settings.xLoginDatabase = u"nothere.sqlite"_s;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, f.database.open());
        QVERIFY(!QFile::exists(QDir(f.dir.path()).filePath(u"nothere.sqlite"_s)));
        QVERIFY(!f.database.isOpen());
        // A database type the dialects do not know also makes open() throw.
        f.settings.xDatabaseType = u"ORACLE"_s;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, f.database.open());
    }

    // The connection test opens and closes; a failure is logged by the test and by the handler.
    void connectionTest()
    {
        Db f(u"sqlite"_s);
        // testConnection reports success and leaves the connection closed, not open for later use.
        QVERIFY(testConnection(f.database, f.log, f.errors));
        QVERIFY(!f.database.isOpen());

        // With empty settings the check fails. Both log lines carry the "M-> " marker and are
        // identical.
        f.settings = Settings(); // SQL Server through FreeTDS with every value empty
        QVERIFY(!testConnection(f.database, f.log, f.errors));
        QCOMPARE(f.log.lines().size(), 2);
        QCOMPARE(f.log.lines()[0], f.log.lines()[1]);
        QVERIFY(f.log.lines()[0].contains(u"M-> "_s));
        QVERIFY(!f.database.isOpen());
    }

    void dbnetlibMarkerClosesTheConnection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromDatabase");
        QTest::addColumn<bool>("closes");
        QTest::newRow("marker") << "[DBNETLIB][ConnectionWrite (send()).]General network error." << true << true;
        QTest::newRow("lower case") << "[dbnetlib] general network error" << true << true;
        QTest::newRow("other error") << "Invalid column name 'x'." << true << false;
        // A host message quoted in an error of the link is no word of the database's.
        QTest::newRow("marker from the host") << "Veld 3 ontbreekt in [RS2_EV,[DBNETLIB]]" << false << false;
    }
    // Only an error raised as a DatabaseError can close the connection, and only when its text
    // holds the marker in any letter case. The same marker inside a KorvanError leaves the
    // connection open.
    void dbnetlibMarkerClosesTheConnection()
    {
        QFETCH(QString, text);
        QFETCH(bool, fromDatabase);
        QFETCH(bool, closes);
        Db f(u"sqlite"_s);
        f.database.open();
        if (fromDatabase)
            f.errors.handle(DatabaseError(text));
        else
            f.errors.handle(KorvanError(text));
        // Compared from the sixteenth character on, so whatever the log writes before the message
        // is left out.
        QCOMPARE(f.log.lines().constLast().mid(15), u"M-> "_s + text);
        QCOMPARE(f.database.isOpen(), !closes);
    }

    void sqlServerTexts_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        // For FreeTDS, "host,port" and "host:port" are split into SERVER and PORT, and TDS_Version
        // and ClientCharset are appended. A password holding ";" or "}" is wrapped in braces, with
        // each "}" doubled. An empty password gives "PWD=" with nothing after it.
        QTest::newRow("FreeTDS, password with ; and }")
            << "FreeTDS" << "db01,1433" << "pa;ss}w=rd"
            << "DRIVER=FreeTDS;SERVER=db01;PORT=1433;DATABASE=ludor;UID=korvan;PWD={pa;ss}}w=rd};TDS_Version=7.4;ClientCharset=UTF-8;";
        QTest::newRow("FreeTDS, host:port, empty password")
            << "FreeTDS" << "db01:2433" << "" << "DRIVER=FreeTDS;SERVER=db01;PORT=2433;DATABASE=ludor;UID=korvan;PWD=;TDS_Version=7.4;ClientCharset=UTF-8;";
        // Leading and trailing blanks also make the password braced, so the driver keeps them.
        QTest::newRow("password with a brace and blanks")
            << "FreeTDS" << "db01" << " {x} " << "DRIVER=FreeTDS;SERVER=db01;DATABASE=ludor;UID=korvan;PWD={ {x}} };TDS_Version=7.4;ClientCharset=UTF-8;";
        // The Microsoft driver keeps a named instance as written. A host with a port becomes
        // "{host,port}" in SERVER, with no separate PORT key.
        QTest::newRow("Microsoft driver, named instance")
            << "ODBC Driver 17 for SQL Server" << "db01\\SQLEXPRESS" << "x"
            << "DRIVER=ODBC Driver 17 for SQL Server;SERVER=db01\\SQLEXPRESS;DATABASE=ludor;UID=korvan;PWD=x;";
        QTest::newRow("Microsoft driver, port") << "ODBC Driver 18 for SQL Server" << "10.1.1.5:1433" << "x"
                                                << "DRIVER=ODBC Driver 18 for SQL Server;SERVER={10.1.1.5,1433};DATABASE=ludor;UID=korvan;PWD=x;";
    }
    void sqlServerTexts()
    {
        QFETCH(QString, driver);
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(Dialect::odbcConnectionString(driver, server, u"ludor"_s, u"korvan"_s, password), expected);
        const Dialect sqlServer(Dialect::Engine::SqlServer);
        QCOMPARE(sqlServer.driverName(), u"QODBC"_s);
        QCOMPARE(sqlServer.serverNow(), u"getdate()"_s);
        QCOMPARE(sqlServer.procedureCall(), u"EXEC PROC_ROUTESTATUS_CONTROLE ?"_s);
    }

    // What each engine's error means for a unit of work, from its codes; a step survives only the
    // kinds about its own rows.
    void errorKinds_data()
    {
        using E = Dialect::Engine;
        using K = DatabaseError::Kind;
        QTest::addColumn<E>("engine");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<K>("kind");
        // SQL Server may report several codes separated by ";", and the graver kind wins: 547
        // (Data) with 3906 (Unavailable) gives Unavailable. SQLite's code 1 is shared by several
        // errors, so its text decides between Missing and Other. A lock timeout is recognised from
        // its text even with no code or code 0.
        const struct { const char *name; E engine; const char *code; const char *text; K kind; } cases[] = {
            { "pg unique", E::PostgreSql, "23505", "duplicate key value", K::Data },
            { "pg check", E::PostgreSql, "23514", "violates check constraint", K::Data },
            { "pg not a number", E::PostgreSql, "22P02", "invalid input syntax for type integer", K::Data },
            { "pg missing table", E::PostgreSql, "42P01", "relation does not exist", K::Missing },
            { "pg missing column", E::PostgreSql, "42703", "column does not exist", K::Missing },
            { "pg read-only", E::PostgreSql, "25006", "cannot execute INSERT in a read-only transaction", K::Unavailable },
            { "pg no rights", E::PostgreSql, "42501", "permission denied for table planning", K::Unavailable },
            { "pg disk full", E::PostgreSql, "53100", "could not extend file", K::Unavailable },
            { "pg out of memory", E::PostgreSql, "53200", "out of memory", K::Unavailable },
            { "pg I/O", E::PostgreSql, "58030", "could not write", K::Unavailable },
            { "pg serialization", E::PostgreSql, "40001", "could not serialize access", K::Conflict },
            { "pg deadlock", E::PostgreSql, "40P01", "deadlock detected", K::Conflict },
            { "pg lock timeout", E::PostgreSql, "55P03", "canceling statement due to lock timeout", K::TimedOut },
            { "pg statement timeout", E::PostgreSql, "57014", "canceling statement due to statement timeout", K::TimedOut },
            { "pg admin shutdown", E::PostgreSql, "57P01", "terminating connection", K::Lost },
            { "pg connection failure", E::PostgreSql, "08006", "", K::Lost },
            { "pg syntax", E::PostgreSql, "42601", "syntax error", K::Other },
            { "pg failed transaction", E::PostgreSql, "25P02", "current transaction is aborted", K::Other },
            { "pg no code", E::PostgreSql, "", "", K::Other },
            { "mssql constraint", E::SqlServer, "547;3621", "The INSERT statement conflicted", K::Data },
            { "mssql duplicate key", E::SqlServer, "2627", "Violation of PRIMARY KEY", K::Data },
            { "mssql unique index", E::SqlServer, "2601", "Cannot insert duplicate key", K::Data },
            { "mssql null", E::SqlServer, "515", "Cannot insert the value NULL", K::Data },
            { "mssql conversion", E::SqlServer, "245", "Conversion failed", K::Data },
            { "mssql numeric conversion", E::SqlServer, "8114", "Error converting", K::Data },
            { "mssql truncation", E::SqlServer, "8152", "String or binary data would be truncated", K::Data },
            { "mssql missing object", E::SqlServer, "208", "Invalid object name", K::Missing },
            { "mssql missing procedure", E::SqlServer, "2812", "Could not find stored procedure", K::Missing },
            { "mssql read-only", E::SqlServer, "3906", "Failed to update database because the database is read-only", K::Unavailable },
            { "mssql no rights", E::SqlServer, "229", "The INSERT permission was denied", K::Unavailable },
            { "mssql column rights", E::SqlServer, "230", "permission was denied on the column", K::Unavailable },
            { "mssql filegroup full", E::SqlServer, "1105", "Could not allocate space", K::Unavailable },
            { "mssql log full", E::SqlServer, "9002", "The transaction log for database is full", K::Unavailable },
            { "mssql deadlock", E::SqlServer, "1205", "was deadlocked", K::Conflict },
            { "mssql lock timeout", E::SqlServer, "1222", "Lock request time out period exceeded", K::TimedOut },
            { "mssql lock timeout, text alone", E::SqlServer, "", "Lock request time out period exceeded", K::TimedOut },
            { "mssql query timeout", E::SqlServer, "0", "[FreeTDS][SQL Server]Query timeout expired HYT00", K::TimedOut },
            { "mssql graver of two", E::SqlServer, "547;3906", "", K::Unavailable },
            { "mssql raised by a procedure", E::SqlServer, "50000", "route kapot", K::Other },
            { "sqlite constraint", E::Sqlite, "19", "UNIQUE constraint failed", K::Data },
            { "sqlite extended constraint", E::Sqlite, "2067", "UNIQUE constraint failed", K::Data },
            { "sqlite mismatch", E::Sqlite, "20", "datatype mismatch", K::Data },
            { "sqlite read-only", E::Sqlite, "8", "attempt to write a readonly database", K::Unavailable },
            { "sqlite full", E::Sqlite, "13", "database or disk is full", K::Unavailable },
            { "sqlite I/O", E::Sqlite, "10", "disk I/O error", K::Unavailable },
            { "sqlite corrupt", E::Sqlite, "11", "database disk image is malformed", K::Unavailable },
            { "sqlite busy", E::Sqlite, "5", "database is locked", K::TimedOut },
            { "sqlite missing table", E::Sqlite, "1", "no such table: TRANSACTIES", K::Missing },
            { "sqlite missing column", E::Sqlite, "1", "table GPS has no column named x", K::Missing },
            { "sqlite syntax", E::Sqlite, "1", "near \"x\": syntax error", K::Other },
        };
        for (const auto &c : cases)
            QTest::newRow(c.name) << c.engine << QString::fromLatin1(c.code) << QString::fromLatin1(c.text) << c.kind;
    }
    void errorKinds()
    {
        QFETCH(Dialect::Engine, engine);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(DatabaseError::Kind, kind);
        QCOMPARE(Dialect::errorKind(engine, code, text), kind);
        const DatabaseError e(text, kind);
        // For example, a unique violation (Data) leaves the unit running and a deadlock (Conflict)
        // ends it.
        QCOMPARE(endsTheUnit(e), kind != DatabaseError::Kind::Data && kind != DatabaseError::Kind::Missing);
    }

    // Stopping the server under an open connection, or the server ending the session: the next
    // statement's error says the connection is lost and closes it; once the server is back, the
    // next use opens it again.
    void lostConnection_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("killed");        // the session ended, the server still up
        QTest::newRow("QPSQL") << u"postgresql"_s << false;
        // The SQL Server rows are added only when that engine is among the fixture's engines.
        // PostgreSQL always gets its row.
        if (fixture::engines().contains(u"sqlserver"_s)) {
            QTest::newRow("QODBC FreeTDS, server stopped") << u"sqlserver"_s << false;
            QTest::newRow("QODBC FreeTDS, session killed") << u"sqlserver"_s << true;
        }
    }
    void lostConnection()
    {
        FIXTURE_ENGINE();
        QFETCH(bool, killed);
        // FIXTURE_STOPPABLE is used only for rows that stop the whole server, not for a killed
        // session.
        if (!killed)
            FIXTURE_STOPPABLE(engine)
        Db f(engine);
        // The first lookup opens the connection, so there is an open session to lose.
        QVERIFY(f.statements.ADOWagens(u"356000000000012"_s));
        QVERIFY(f.database.isOpen());

        // The session is ended from the admin connection, by the id that the gateway's own
        // connection reports.
        if (killed)
            fixture::run(fixture::sqlServer()->admin(), u"KILL "_s + f.scalar(u"SELECT @@SPID"_s).toString());
        else
            QVERIFY(fixture::stopServer(engine));
        bool lost = false;
        try {
            f.statements.ADOWagens(u"356000000000012"_s);
        } catch (const DatabaseError &e) {
            lost = e.connectionLost();
            // The handler gets the error as the gateway would pass it, and it is the handler that
            // closes the connection.
            f.errors.handle(e);
        }
        // The server is started again before the first check. A failed QVERIFY returns at once,
        // and would otherwise leave the server down for every slot after this one.
        if (!killed)
            QVERIFY(fixture::startServer(engine));
        QVERIFY(lost);
        QVERIFY(!f.database.isOpen());
        QVERIFY(!f.log.lines().isEmpty() && f.log.lines().constFirst().contains(u"M-> "_s));

        // With the server back, the next statement reopens the connection by itself.
        QVERIFY(f.statements.ADOWagens(u"356000000000012"_s));
        QVERIFY(f.database.isOpen());
    }
};

// Builds main with a QCoreApplication and no GUI. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
