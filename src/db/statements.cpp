/*
 * Wraps the gateway's fixed SQL against the dispatch tables. Lookups of one row go through
 * first(): it executes through Database::exec, takes the row through the dialect so that long
 * texts arrive whole, and finishes the query at once. Writes build INSERT and UPDATE statements
 * from column-value lists, and cut text values to the widths columnWidth knows. Row limits, server
 * time and the procedure call come from m_db.dialect(); methods that use them before any other
 * statement call ensureOpen first.
 */
#include "statements.h"

#include "database.h"
#include "databaseerror.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

// Amounts become fixed text with four decimals: 12.34567 scales to 123456.7, rounds to 123457, and
// gives whole 12 and fraction 3457, so "12.3457".
QString decimalText(double value)
{
    // Scaled to ten-thousandths and rounded to nearest, ties to even.
    const double scaled = std::nearbyint(value * 10000.0);
    // NaN, infinities and values beyond this bound are refused, so the conversion to qint64 below
    // stays in range.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e17)
        throw KorvanError(u"Ongeldig bedrag: "_s + QString::number(value));
    const qint64 units = qint64(scaled);
    // Integer division truncates toward zero, so both parts keep the sign; it is written once in
    // front. Example: -0.5 gives units -5000, whole 0 and fraction -5000, so "-0.5000" and not
    // "0.-5000".
    const qint64 whole = units / 10000;
    const qint64 fraction = units % 10000;
    const QString sign = units < 0 ? u"-"_s : QString();
    return sign + QString::number(std::llabs(whole)) + u'.' + QString::number(std::llabs(fraction)).rightJustified(4, u'0');
}

// Table and column are compared in lower case, so "TRANSACTIES" finds "transacties". An unknown
// pair gives 0, which cut() treats as no limit.
int columnWidth(QLatin1StringView table, QLatin1StringView column)
{
    // Widths of the text columns as the dispatch database defines them; SQL Server cuts a
    // longer value, and the other engines must store the same.
    static const QHash<QString, int> widths = [] {
        // Built once, on the first call, as a static local.
        QHash<QString, int> w;
        auto add = [&w](const char *table, std::initializer_list<std::pair<const char *, int>> columns) {
            for (const auto &[name, width] : columns)
                w.insert(QString::fromLatin1(table).toLower() + u'.' + QString::fromLatin1(name).toLower(), width);
        };
        add("planning", { { "pla_status", 1 }, { "pla_eigenaar", 3 }, { "pla_naam_reiziger", 50 }, { "pla_pasnummer", 40 },
                          { "pla_ophstraat", 50 }, { "pla_ophstad", 50 }, { "pla_ophnummer", 10 }, { "pla_ophpostcode", 10 },
                          { "pla_ophnummertoe", 6 }, { "pla_oph_land", 2 }, { "pla_oph_syn", 50 }, { "pla_bes_syn", 50 },
                          { "pla_besstraat", 50 }, { "pla_beststad", 50 }, { "pla_bestnummer", 10 },
                          { "pla_bestpostcode", 10 }, { "pla_bestnummertoe", 6 }, { "pla_opmerking", 50 },
                          { "pla_soortvervoer", 1 }, { "pla_filter", 1 }, { "pla_soortwagen", 1 }, { "pla_soortrit", 1 } });
        add("ritstaten", { { "lsn_actie", 1 }, { "lsn_omschrijving", 20 } });
        add("wagens", { { "wag_imei", 100 }, { "wag_kenteken", 10 }, { "wag_type", 1 } });
        add("chauffeurs", { { "chf_pasnummer", 40 }, { "chf_naam", 40 }, { "chf_voornaam", 40 }, { "chf_tussenvoegsel", 10 } });
        add("constanten", { { "con_land", 3 } });
        add("berichtenbox", { { "bbo_code", 20 } });
        add("statusmeldingen", { { "mel_opmerking", 100 } });
        add("gps", { { "GPS_IP", 20 }, { "GPS_Imei", 100 }, { "GPS_Statuscode", 20 } });
        add("transacties", { { "tra_opmerking", 100 } });
        return w;
    }();
    return widths.value(QString(table).toLower() + u'.' + QString(column).toLower());
}

namespace {

// Parameters are as wide as their columns or as the data set declares them. An empty text is
// stored as an empty text: the drivers would bind a null QString as NULL.
QVariant cut(const QVariant &value, int width)
{
    // Only strings are touched; numbers, dates and nulls of other types pass unchanged.
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    // A null QString becomes an empty, non-null text. Example of the cut below: width 3 turns
    // "ABCD" into "ABC"; width 0 leaves any length.
    if (text.isNull())
        return QStringLiteral("");
    if (width > 0 && text.size() > width)
        return text.left(width);
    return value;
}

QVariant text(const QString &value, int width)
{
    return cut(value, width);
}

} // namespace

// Reads at most the first row and returns std::nullopt when the statement gives none.
std::optional<QSqlRecord> Statements::first(const QString &sql, const QVariantList &values, QLatin1StringView longText)
{
    QSqlQuery &query = m_db.exec(sql, values);
    std::optional<QSqlRecord> row;
    if (query.next())
        row = m_db.dialect().currentRow(query, longText);
    // Releases the result at once; SQLite keeps a read lock while a statement is unfinished.
    query.finish();
    return row;
}

std::optional<QSqlRecord> Statements::ADOWagens(const QString &imei)
{
    return first(u"select * from wagens where wag_imei=?"_s, { text(imei, 100) });
}

std::optional<QSqlRecord> Statements::ADOPlanning(const QVariant &ride)
{
    // pla_tekst is named as the long text, so on SQL Server it is read separately and arrives
    // whole.
    return first(u"select * from planning"
                 " left join reizigers on rei_id=pla_reiziger"
                 " left join VervoersVormenPerDebiteur on vpd_vor_id=pla_soortvervoer and vpd_rei_id=pla_reiziger"
                 " where pla_id=?"_s,
                 { ride }, QLatin1StringView("pla_tekst"));
}

std::optional<QSqlRecord> Statements::ADORITBIJWERKEN(int ride)
{
    return first(u"select * from planning where pla_id=?"_s, { ride });
}

std::optional<QSqlRecord> Statements::ADOWAGEN(const QString &imei)
{
    return first(u"select * from (wagens INNER JOIN BEDRIJVEN ON bdr_id =wag_bdr_id) where wag_imei =?"_s, { text(imei, 20) });
}

std::optional<QSqlRecord> Statements::ADOChauffeurs(const QString &passNumber, int company)
{
    return first(u"select * from chauffeurs where chf_pasnummer=? and chf_bdr_id=?"_s, { text(passNumber, 40), company });
}

std::optional<QSqlRecord> Statements::ADOConstanten(int company)
{
    return first(u"select * from constanten where con_bdr_id=?"_s, { company });
}

std::optional<QSqlRecord> Statements::ADOLSNDIENST(int vehicle, int driver)
{
    return first(u"select * from ritstaten where lsn_wag_id=? AND lsn_chf_id=? AND lsn_status=0"_s, { vehicle, driver });
}

std::optional<QSqlRecord> Statements::ADODIENSTEINDE(int vehicle)
{
    return first(u"select * from ritstaten where lsn_wag_id=? AND lsn_status=0"_s, { vehicle });
}

std::optional<QSqlRecord> Statements::ADOUitgaand(const QList<int> &taken)
{
    // Only the oldest waiting rows are ever read; see the index on these columns in db/schema. A
    // row without a time counts as the oldest on every engine. Rows already taken stay waiting
    // until the host answers their order, so as many more are read as are taken, in steps of
    // a power of two to keep the statements few.
    int rows = 1;
    // rows becomes the smallest power of two above the number taken: 0 taken gives 1, 1 gives 2, 3
    // gives 4 and 4 gives 8. Because rows exceeds taken.size(), at least one untaken row is among
    // those read whenever that many rows are waiting.
    while (rows <= taken.size())
        rows *= 2;
    const Dialect &dialect = m_db.dialect();
    QSqlQuery &query = m_db.exec(dialect.firstRows(u"select * from (berichtenbox INNER JOIN wagens ON wag_id=bbo_wag_id)"
                                                   " where bbo_soort=12 AND bbo_verwerkt=0 ORDER by "_s
                                                       + dialect.ascendingNullsFirst(u"bbo_datum"_s),
                                                   rows),
                                 {});
    std::optional<QSqlRecord> row;
    // Takes the first row in time order whose bbo_id is not taken; it stays std::nullopt when all
    // rows read are taken.
    while (!row && query.next()) {
        QSqlRecord r = dialect.currentRow(query, QLatin1StringView("bbo_pakket"));
        if (!taken.contains(r.value(u"bbo_id"_s).toInt()))
            row = std::move(r);
    }
    // Releases the result at once; SQLite keeps a read lock while a statement is unfinished.
    query.finish();
    return row;
}

std::optional<QSqlRecord> Statements::ADORITUIT(int ride)
{
    return first(u"select * from planning where pla_id=?"_s, { ride });
}

std::optional<QSqlRecord> Statements::ADOZOEKACTIEVERIT(int vehicle)
{
    return first(u"select * from ritstaten where lsn_wag_id=? AND lsn_status=0 AND lsn_actie = 'T'"_s, { vehicle });
}

std::optional<QSqlRecord> Statements::ADOIMEI(int vehicle)
{
    return first(u"select * from wagens where wag_id=?"_s, { vehicle });
}

std::optional<QSqlRecord> Statements::ADOZOEKWAGEN(int vehicle)
{
    return first(u"select * from wagens where wag_id=?"_s, { vehicle });
}

QList<QSqlRecord> Statements::ADOGPSPOL()
{
    // Every matching row is returned, ordered by wag_ludor; these rows are read with
    // query.record() and not through the dialect.
    QSqlQuery &query = m_db.exec(u"SELECT wag_ludor,wag_imei,wag_dat_id FROM Ritstaten"
                                 " JOIN Wagens on lsn_wag_id = wag_id"
                                 " WHERE lsn_status = 0 And wag_dat_id = 12 And wag_gps = 1"
                                 " Order by wag_ludor"_s,
                                 {});
    QList<QSqlRecord> rows;
    while (query.next())
        rows.append(query.record());
    query.finish();
    return rows;
}

std::optional<QSqlRecord> Statements::ADOZones(int zone)
{
    // COUNT without GROUP BY always yields one row, so a successful call returns a record, with
    // Aantal 0 when no state matches.
    return first(u"SELECT COUNT(*) as Aantal FROM Ritstaten WHERE lsn_status = 0 AND lsn_taxizone =?"_s, { zone });
}

std::optional<QSqlRecord> Statements::ADOLSN(int vehicle)
{
    return first(u"select * from ritstaten where lsn_wag_id=?"
                 " AND ((lsn_actie = 'B') OR (lsn_actie= 'L')) AND lsn_status=0"_s,
                 { vehicle });
}

std::optional<QSqlRecord> Statements::ADORITNUMMER(int vehicle)
{
    // MAX also yields one row; its waarde is NULL when the vehicle has no ride with status 'K'.
    return first(u"select MAX(PLA_ID) as waarde from planning where pla_status = 'K' and pla_wagen=?"_s, { vehicle });
}

std::optional<QSqlRecord> Statements::ADOZoekWagenEnLSN(const QString &imei)
{
    return first(u"select lsn_rit from (Wagens inner join ritstaten on lsn_wag_id=wag_id AND lsn_status=0)"
                 " where wag_imei=?"_s,
                 { text(imei, 100) });
}

void Statements::insert(QLatin1StringView table, const ColumnValues &values)
{
    QString columns, marks;
    QVariantList bound;
    // Column names go into the statement text and values are bound by position. Example: two
    // values for planning give "INSERT INTO planning (a, b) VALUES (?, ?)".
    for (const ColumnValue &v : values) {
        columns += (columns.isEmpty() ? QString() : u", "_s) + v.column;
        marks += marks.isEmpty() ? u"?"_s : u", ?"_s;
        bound.append(cut(v.value, columnWidth(table, v.column)));
    }
    m_db.exec(u"INSERT INTO "_s + table + u" ("_s + columns + u") VALUES ("_s + marks + u')', bound);
}

void Statements::update(QLatin1StringView table, QLatin1StringView key, int id, const ColumnValues &values)
{
    QString assignments;
    QVariantList bound;
    for (const ColumnValue &v : values) {
        assignments += (assignments.isEmpty() ? QString() : u", "_s) + v.column + u" = ?"_s;
        bound.append(cut(v.value, columnWidth(table, v.column)));
    }
    // The key's value is bound last, matching the final mark in the WHERE clause.
    bound.append(id);
    m_db.exec(u"UPDATE "_s + table + u" SET "_s + assignments + u" WHERE "_s + key + u" = ?"_s, bound);
}

void Statements::updatePlanning(int ride, const ColumnValues &values)
{
    update(QLatin1StringView("planning"), QLatin1StringView("pla_id"), ride, values);
}

void Statements::updateRitstaat(int ritstaat, const ColumnValues &values)
{
    update(QLatin1StringView("ritstaten"), QLatin1StringView("lsn_id"), ritstaat, values);
}

void Statements::updateBerichtenbox(int message, const ColumnValues &values)
{
    update(QLatin1StringView("berichtenbox"), QLatin1StringView("bbo_id"), message, values);
}

void Statements::insertTransactie(int user, int ritstaat, int ride, int vehicle, int driver, int code, const QString &remark)
{
    // The remark is cut to the width of TRANSACTIES.tra_opmerking; the other values are bound as
    // given.
    m_db.exec(u"INSERT INTO TRANSACTIES (tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code,"
              " tra_opmerking) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
              { user, ritstaat, ride, vehicle, driver, code, text(remark, columnWidth(QLatin1StringView("TRANSACTIES"), QLatin1StringView("tra_opmerking"))) });
}

// Only 'B' and 'K' are accepted; any other letter throws KorvanError before anything reaches the
// database.
void Statements::setRitstaatActie(int ritstaat, QChar letter)
{
    // The two letters are fixed texts of their own statements, as the workstations expect them.
    if (letter == u'B')
        m_db.exec(u"UPDATE RITSTATEN SET lsn_actie='B' where lsn_id=?"_s, { ritstaat });
    else if (letter == u'K')
        m_db.exec(u"UPDATE RITSTATEN SET lsn_actie='K' where lsn_id=?"_s, { ritstaat });
    else
        throw KorvanError(u"Ongeldige ritstaatletter "_s + letter);
}

void Statements::setRitstaatUnloaded(int ritstaat)
{
    // Changes the row only when lsn_route is 0; otherwise the statement succeeds and leaves the
    // row as it is.
    m_db.exec(u"UPDATE RITSTATEN SET lsn_actie='L' where lsn_route=0 AND lsn_id=?"_s, { ritstaat });
}

void Statements::updateTaxizone(int zone, int vehicle)
{
    // Opened first because the server's time function depends on the connected engine.
    m_db.ensureOpen();
    m_db.exec(u"update ritstaten set lsn_taxizone = ?, lsn_taxizone_tijd = "_s + m_db.dialect().serverNow()
                  + u" where lsn_status=0 and lsn_wag_id=?"_s,
              { zone, vehicle });
}

void Statements::routestatusControle(int vehicle)
{
    m_db.ensureOpen();
    // An empty call means the engine has no stored procedures, so nothing is run and no count is
    // checked.
    const QString call = m_db.dialect().procedureCall();
    if (call.isEmpty())
        return;
    // A unit that may not go on says so in its own words, not as the procedure's error.
    m_db.checkUnit();
    try {
        QSqlQuery &query = m_db.exec(call, { vehicle });
        // An error the procedure raises after its first statement arrives in a later result.
        const QSqlError later = m_db.dialect().laterResultsError(query);
        query.finish();
        // The failure is reported with the statement's driver handle, so classify() can use it.
        if (later.isValid())
            m_db.fail(later, QVariant(query.result()->handle()));
    } catch (const DatabaseError &e) {
        // The server's text may not say where it came from; the log must.
        throw DatabaseError(u"PROC_ROUTESTATUS_CONTROLE: "_s + e.text(), e.kind());
    }
    // Runs outside the try, after the call has finished, and names the procedure itself.
    m_db.checkTransactionCount(u"PROC_ROUTESTATUS_CONTROLE"_s);
}
