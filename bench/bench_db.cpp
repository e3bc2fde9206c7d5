// What the gateway's statement layer costs over plain QtSql: the same SQL, on the same
// connection, in the same run, on SQLite, on a throwaway PostgreSQL server and on a T-SQL server.
#include "app/applicationerrors.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/statements.h"
#include "log/log.h"
#include "notify/notifiers.h"
#include "support/dbfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Best of several rounds, in nanoseconds per operation, the two sides interleaved so that a
// slow moment of the machine hits both.
std::pair<double, double> measure(int n, const std::function<void(int)> &gateway, const std::function<void(int)> &direct)
{
    // Starts far above any real timing, so the first round's figure always replaces it; index 0 is
    // the gateway side, index 1 plain QtSql.
    double best[2] = { 1e300, 1e300 };
    const std::function<void(int)> *sides[2] = { &gateway, &direct };
    // Five rounds, and in each the gateway side runs before the direct side; only each side's
    // fastest round is kept, e.g. rounds of 12, 9 and 11 µs keep 9.
    for (int round = 0; round < 5; ++round) {
        for (int s = 0; s < 2; ++s) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < n; ++i)
                (*sides[s])(i);
            // Elapsed nanoseconds divided by the n calls gives the cost of one call.
            best[s] = std::min(best[s], double(t.nsecsElapsed()) / n);
        }
    }
    return { best[0], best[1] };
}

void report(const char *engine, const char *what, std::pair<double, double> r)
{
    // Nanoseconds are printed as microseconds; a ratio above 1 means the gateway is slower, e.g.
    // 12.0 µs against 10.0 µs prints 1.200.
    std::printf("%-10s %-24s gateway %9.1f us   QtSql %9.1f us   gateway/QtSql %.3f\n", engine, what, r.first / 1000,
                r.second / 1000, r.first / r.second);
}

void run(const char *engine, Settings &settings, const QString &dir, int lookups, int writes)
{
    FixedClock clock(QDateTime::currentDateTime());
    Regional regional;
    Log log(clock, regional);
    Database database(settings, dir, clock);
    Statements statements(database);
    ApplicationErrors errors(log, &database);
    DatabaseNotifier status(statements, errors);
    // Opened before the connection is taken, so the direct queries below share the gateway's open
    // connection.
    database.open();
    QSqlDatabase &db = database.connection();

    // Prepared once, outside the timed loop, so the direct side measures only bind, exec and
    // fetch.
    QSqlQuery lookup(db);
    lookup.setForwardOnly(true);
    lookup.prepare(u"select * from (wagens INNER JOIN BEDRIJVEN ON bdr_id =wag_bdr_id) where wag_imei =?"_s);
    report(engine, "vehicle by IMEI",
           measure(
               lookups, [&](int) { statements.ADOWAGEN(u"356000000000015"_s); },
               [&](int) {
                   lookup.bindValue(0, u"356000000000015"_s);
                   lookup.exec();
                   // The first row is copied into a record, so fetching a result counts on this
                   // side too.
                   QSqlRecord r;
                   if (lookup.next())
                       r = lookup.record();
                   // Releases the result set, so the next exec on this forward-only query starts
                   // without leftover rows.
                   lookup.finish();
               }));

    QSqlQuery insert(db);
    insert.setForwardOnly(true);
    insert.prepare(u"INSERT INTO Statusmeldingen (mel_status, mel_opmerking) VALUES (?, ?)"_s);
    report(engine, "Statusmeldingen insert",
           measure(
               writes, [&](int) { status.SendUDPKorvanDB(u"Klant ingestapt in wagen 12"_s); },
               [&](int) {
                   insert.bindValue(0, 999);
                   insert.bindValue(1, u"Klant ingestapt in wagen 12"_s);
                   insert.exec();
               }));

    QSqlQuery update(db);
    update.setForwardOnly(true);
    update.prepare(u"UPDATE RITSTATEN SET lsn_actie='K' where lsn_id=?"_s);
    report(engine, "ritstaat update",
           measure(
               writes, [&](int) { statements.setRitstaatActie(1, u'K'); },
               [&](int) {
                   update.bindValue(0, 1);
                   update.exec();
               }));
    // Prints anything the gateway side logged during the run, so a failing statement does not pass
    // unnoticed behind a fast timing.
    if (!log.lines().isEmpty())
        std::printf("errors: %s\n", qPrintable(log.lines().join(u'\n')));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    fixture::eachEngine(dir.path(), [&](const char *engine, Settings &s) {
        const bool sqlite = std::strcmp(engine, "SQLite") == 0;
        // SQLite runs 20,000 lookups and the other engines 5,000; writes are 2,000 on every
        // engine.
        run(engine, s, dir.path(), sqlite ? 20000 : 5000, 2000);
    });
    return 0;
}
