#include "database.h"

#include "config/settings.h"
#include "databaseerror.h"
#include "log/log.h"

#include <QSqlError>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlResult>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

DatabaseError lostDuringUnit()
{
    return DatabaseError(u"De verbinding met de database is verbroken tijdens de verwerking; er is niets van opgeslagen"_s,
                         DatabaseError::Kind::Lost);
}

DatabaseError transactionCountMismatch(const QString &after, int open, int expected)
{
    return DatabaseError(u"Na %1 staan er %2 transacties open in plaats van %3; de verwerking is teruggedraaid en er "
                         u"is niets van opgeslagen"_s.arg(after).arg(open).arg(expected));
}

DatabaseError leaseLost()
{
    return DatabaseError(u"Niet opgeslagen: deze gateway heeft de lease van het reservepaar niet (meer)"_s,
                         DatabaseError::Kind::LeaseLost);
}

DatabaseError abortedUnit()
{
    return DatabaseError(u"Een fout kon niet worden teruggedraaid; de verwerking is afgebroken en er is niets van opgeslagen"_s);
}

// A statement without a result set. Forward only: a scrollable cursor would make the ODBC
// driver open a server cursor for it, which a T-SQL server refuses for anything but a select.
QSqlQuery statementQuery(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    return query;
}

} // namespace

Database::Database(const Settings &settings, const QString &programDir, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_programDir(programDir)
    , m_clock(clock)
    , m_name(u"korvantim-"_s + QString::number(quintptr(this), 16))
{
}

Database::~Database()
{
    close();
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

bool Database::openDue() const
{
    return m_clock.monotonicMs() >= m_nextOpen;
}

void Database::ensureOpen()
{
    if (isOpen())
        return;
    if (!openDue())
        throw DatabaseError(u"De database is niet bereikbaar; de volgende poging volgt over %1 seconden"_s.arg(
                                (m_nextOpen - m_clock.monotonicMs() + 999) / 1000),
                            DatabaseError::Kind::Lost);
    open();
}

void Database::open()
{
    try {
        openConnection();
        // A database that refused the last unit's writes keeps its back-off until one commits.
        if (!m_refusing)
            m_failedOpens = 0;
        m_nextOpen = 0;
    } catch (const DatabaseError &) {
        backOff();
        throw;
    }
}

void Database::backOff()
{
    static constexpr int waitSeconds[] = { 1, 2, 4, 8, 10 };
    const int wait = waitSeconds[std::min<size_t>(size_t(m_failedOpens), std::size(waitSeconds) - 1)];
    ++m_failedOpens;
    m_nextOpen = m_clock.monotonicMs() + wait * 1000;
}

void Database::openConnection()
{
    // A login may take its whole timeout: not begun when the deadline comes first.
    if (!m_deadline.isForever() && m_deadline.remainingTime() < qint64(Dialect::LoginTimeout) * 1000)
        throw DatabaseError(u"De database wordt niet geopend: de lease van het reservepaar loopt af"_s, DatabaseError::Kind::Lost);
    close();
    Dialect::Engine engine;
    if (!Dialect::engineFromSetting(m_settings.xDatabaseType, engine))
        throw DatabaseError(u"Onbekend databasetype: "_s + m_settings.xDatabaseType);
    m_dialect = Dialect(engine);
    // ADOBeforeConnect: the connection is set up anew from the settings at every opening.
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    m_db = QSqlDatabase::addDatabase(m_dialect.driverName(), m_name);
    if (!m_db.isValid())
        throw DatabaseError(u"Databasestuurprogramma "_s + m_dialect.driverName() + u" is niet beschikbaar"_s);
    m_statementTimeout = timeoutSeconds();
    m_dialect.configure(m_db, m_settings.xLoginServer, m_settings.xLoginDatabase, m_settings.xLoginSQL,
                        m_settings.xPaswoordSQL, m_settings.xOdbcDriver, m_programDir, m_statementTimeout);
    if (!m_db.open()) {
        const QString text = m_db.lastError().text();
        m_db.close();
        throw DatabaseError(text, DatabaseError::Kind::Lost);
    }
    try {
        m_dialect.afterOpen(m_db, m_clock, m_statementTimeout);
    } catch (const DatabaseError &e) {
        m_db.close();
        throw DatabaseError(e.text(), DatabaseError::Kind::Lost);
    }
    m_open = true;
    emit openChanged(true);
}

int Database::timeoutSeconds() const
{
    const int seconds = Dialect::statementTimeout(m_settings.StatementTimeout);
    return m_maxStatementSeconds > 0 ? std::min(seconds, m_maxStatementSeconds) : seconds;
}

void Database::setMaxStatementSeconds(int seconds)
{
    m_maxStatementSeconds = seconds;
    if (isOpen() && !inUnit() && timeoutSeconds() != m_statementTimeout)
        close();
}

void Database::close()
{
    if (m_unit.depth > 0 && m_db.isOpen())
        m_unit.lost = true;
    m_prepared.clear();
    const bool wasOpen = m_open;
    m_open = false;
    if (m_db.isOpen())
        m_db.close();
    if (wasOpen)
        emit openChanged(false);
}

void Database::fail(const QSqlError &error, const QVariant &statement)
{
    const DatabaseError::Kind kind = m_dialect.classify(m_db, error, statement);
    const DatabaseError e(describedError(kind, error.text()), kind);
    if (kind == DatabaseError::Kind::Lost) {
        close();
    } else if (kind == DatabaseError::Kind::Unavailable) {
        // Like a server that cannot be reached: closed, and opened again after the back-off, so
        // that the listener is off while the database takes nothing.
        close();
        m_refusing = true;
        backOff();
    }
    // A unit that met an error about more than a step's own rows is not stored, even where a
    // handler keeps the error to itself: the host resends the message.
    if (!e.stepSurvives() && kind != DatabaseError::Kind::Lost)
        endUnit(e);
    throw e;
}

QString Database::describedError(DatabaseError::Kind kind, const QString &text)
{
    switch (kind) {
    case DatabaseError::Kind::Unavailable:
        return u"De database neemt geen wijzigingen aan (alleen-lezen, geen rechten, vol, I/O-fout of geen geheugen): "_s
             + text;
    case DatabaseError::Kind::Conflict:
        return u"Conflict met een andere transactie (deadlock of serialisatie): "_s + text;
    default:
        return text;
    }
}

void Database::endUnit(const DatabaseError &e)
{
    if (m_unit.depth == 0)
        return;
    if (!m_unit.ended)
        m_unit.ended = e;
}

QSqlQuery &Database::prepared(const QString &sql)
{
    ensureOpen();
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            fail(query.lastError(), query.result()->handle());
        m_dialect.limitStatement(query, m_statementTimeout);
        it = m_prepared.insert(sql, std::move(query));
    }
    return *it;
}

void Database::checkDeadline()
{
    if (m_deadline.isForever() || m_deadline.remainingTime() >= qint64(m_statementTimeout) * 1000)
        return;
    // Like a wait that reached its bound: no handler keeps it, and the unit is not stored.
    const DatabaseError e(u"Geen opdracht meer naar de database: de lease van het reservepaar loopt af"_s,
                          DatabaseError::Kind::TimedOut);
    endUnit(e);
    throw e;
}

QSqlQuery &Database::exec(const QString &sql, const QVariantList &values)
{
    checkDeadline();
    if (m_unit.depth > 0)
        enterUnit();
    emit aboutToRun(sql);
    checkUnit();
    QSqlQuery &query = prepared(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), m_dialect.bindable(values[i]));
    QElapsedTimer timer;
    timer.start();
    const bool ok = query.exec();
    m_statementSeconds.observe(double(timer.nsecsElapsed()) / 1e9);
    // Copies: closing a lost connection clears the prepared statements.
    if (!ok)
        fail(QSqlError(query.lastError()), QVariant(query.result()->handle()));
    return query;
}

void Database::plain(const QString &sql)
{
    checkDeadline();
    emit aboutToRun(sql);
    if (!m_db.isOpen())
        throw lostDuringUnit();
    QSqlQuery query = statementQuery(m_db);
    QElapsedTimer timer;
    timer.start();
    bool ok;
    if (m_dialect.engine() == Dialect::Engine::SqlServer) {
        // Prepared first, so that the statement has its query timeout before it is sent; an
        // error in a later part of the batch is raised too.
        ok = query.prepare(sql);
        m_dialect.limitStatement(query, m_statementTimeout);
        ok = ok && query.exec() && !m_dialect.laterResultsError(query).isValid();
    } else {
        ok = query.exec(sql) && !m_dialect.laterResultsError(query).isValid();
    }
    m_statementSeconds.observe(double(timer.nsecsElapsed()) / 1e9);
    if (!ok)
        fail(QSqlError(query.lastError()), QVariant(query.result()->handle()));
}

void Database::checkTransactionCount(const QString &after)
{
    const QString sql = m_dialect.transactionCount();
    if (sql.isEmpty() || !m_db.isOpen())
        return;
    const int expected = m_unit.begun ? 1 : 0;
    QSqlQuery query = statementQuery(m_db);
    if (!query.exec(sql) || !query.next())
        fail(QSqlError(query.lastError()), QVariant(query.result()->handle()));
    const int count = query.value(0).toInt();
    query.finish();
    if (count == expected)
        return;
    const DatabaseError e = transactionCountMismatch(after, count, expected);
    endUnit(e);
    throw e;
}

void Database::beginUnit()
{
    ++m_unit.depth;
}

void Database::checkUnit() const
{
    throwIfEnded(m_unit);
}

void Database::throwIfEnded(const Unit &unit)
{
    // The error that ended it says best why nothing is stored.
    if (unit.ended)
        throw *unit.ended;
    if (unit.lost)
        throw lostDuringUnit();
}

void Database::enterUnit()
{
    checkUnit();
    QStringList pending;
    if (!m_unit.begun) {
        ensureOpen();
        pending << m_dialect.transaction(Dialect::Begin);
    }
    for (qsizetype i = 0; i < m_unit.steps.size(); ++i)
        if (!m_unit.steps[i].savepoint)
            pending << m_dialect.savepoint(Dialect::Set, int(i));
    if (pending.isEmpty())
        return;
    // Marked first: whatever part of them fails, the rollback must still be sent.
    m_unit.begun = true;
    for (Unit::Step &step : m_unit.steps)
        step.savepoint = true;
    // One round trip where the server takes a batch.
    if (m_dialect.takesBatches())
        plain(pending.join(u"; "_s));
    else
        for (const QString &sql : pending)
            plain(sql);
}

void Database::commitUnit()
{
    if (m_unit.depth > 1) {
        --m_unit.depth;
        return;
    }
    // A guard that refuses leaves the unit to the caller's rollback.
    const QString leaseHeld = m_unit.begun && !m_unit.lost && !m_unit.ended && m_commitGuard ? m_commitGuard() : QString();
    if (!leaseHeld.isEmpty() && !m_dialect.takesBatches()) {
        QSqlQuery &held = exec(u"SELECT 1 FROM korvan_lease WHERE "_s + leaseHeld, {});
        const bool holds = held.next();
        held.finish();
        if (!holds)
            throw leaseLost();
    }
    if (!m_dialect.takesBatches()) {
        for (const QString &sql : std::as_const(m_unit.beforeCommit))
            plain(sql);
        m_unit.beforeCommit.clear();
    }
    const Unit unit = std::exchange(m_unit, Unit());
    if (unit.lost || unit.ended) {
        if (!unit.lost && unit.begun && m_db.isOpen())
            statementQuery(m_db).exec(m_dialect.transaction(Dialect::Rollback));
        throwIfEnded(unit);
    }
    if (unit.begun) {
        // What a procedure or trigger left open or ended would make a plain COMMIT only count
        // down, or fail: the checked commit rolls the unit back whole instead.
        const auto rollBack = [this] {
            if (m_db.isOpen())
                statementQuery(m_db).exec(m_dialect.transaction(Dialect::Rollback));
        };
        try {
            plain(m_dialect.takesBatches() ? m_dialect.checkedCommit(unit.beforeCommit, leaseHeld) : m_dialect.checkedCommit());
        } catch (const DatabaseError &e) {
            rollBack();
            if (const int open = Dialect::transactionCountError(e.text()); open >= 0)
                throw transactionCountMismatch(u"de verwerking"_s, open, 1);
            if (!leaseHeld.isEmpty() && !e.connectionLost() && e.text().contains(u"korvan_lease"_s))
                throw leaseLost();
            throw;
        } catch (...) {
            rollBack();
            throw;
        }
        // Written again: the back-off of a database that refused writes starts afresh.
        if (std::exchange(m_refusing, false))
            m_failedOpens = 0;
    }
    for (const auto &effect : unit.effects) {
        try {
            effect();
        } catch (...) {
            // An effect reports its own failure; the unit is stored whatever it does.
        }
    }
}

void Database::rollbackUnit() noexcept
{
    if (m_unit.depth > 1) {
        // The outer unit cannot commit what is left of it.
        --m_unit.depth;
        endUnit(abortedUnit());
        return;
    }
    const Unit unit = std::exchange(m_unit, Unit());
    if (unit.begun && !unit.lost && m_db.isOpen())
        statementQuery(m_db).exec(m_dialect.transaction(Dialect::Rollback));
}

void Database::beforeCommit(const QString &sql)
{
    if (m_unit.depth == 0) {
        exec(sql, {});
        return;
    }
    checkUnit();
    m_unit.beforeCommit.append(sql);
}

void Database::afterCommit(std::function<void()> effect)
{
    if (m_unit.depth == 0) {
        effect();
        return;
    }
    m_unit.effects.push_back(std::move(effect));
}

qsizetype Database::beginStep()
{
    m_unit.steps.append({ false, m_unit.effects.size(), m_unit.beforeCommit.size() });
    return m_unit.steps.size() - 1;
}

void Database::rollbackStep(qsizetype mark) noexcept
{
    const Unit::Step step = m_unit.steps[mark];
    m_unit.steps.resize(mark);
    m_unit.effects.resize(step.effects);
    m_unit.beforeCommit.resize(step.beforeCommit);
    if (!step.savepoint || m_unit.lost || m_unit.ended)
        return;
    try {
        plain(m_dialect.savepoint(Dialect::RollBackTo, int(mark)));
    } catch (...) {
        // What the step left behind cannot be undone (or the server ended the transaction on
        // the step's error): nothing more of the unit may run, and none of it be committed.
        // Said so in place of the step's own error, which the unit would otherwise raise.
        if (!m_unit.lost)
            m_unit.ended = abortedUnit();
    }
}

bool testConnection(Database &database, Log &log, ErrorHandler &errors, const std::function<void()> &opened)
{
    try {
        database.open();
        if (opened)
            opened();
        database.close();
        return true;
    } catch (const std::exception &e) {
        log.Logger(u"M-> "_s + errorText(e), Log::Priority::Warning);
        errors.report(e);
        return false;
    }
}
