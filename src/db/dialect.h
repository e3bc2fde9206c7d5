#pragma once

#include "databaseerror.h"

#include <QLatin1StringView>
#include <QString>
#include <QVariant>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;
class QSqlRecord;

class Clock;

// Everything that differs between the engines the gateway runs on. The statements are written
// once in SQL all three accept; only what is here differs.
class Dialect
{
public:
    enum class Engine { SqlServer, PostgreSql, Sqlite };

    // From `xDatabaseType`: "SQLSERVER" (also when empty), "POSTGRESQL" or "SQLITE", any case.
    // Returns false for anything else.
    static bool engineFromSetting(const QString &setting, Engine &engine);

    explicit Dialect(Engine engine = Engine::SqlServer) : m_engine(engine) {}
    Engine engine() const { return m_engine; }

    // The Qt driver: QODBC, QPSQL or QSQLITE.
    QString driverName() const;

    // Sets up an unopened connection from the four connection settings. For SQL Server
    // `odbcDriver` names the ODBC driver; for SQLite `database` is the file, relative paths
    // taken from `programDir`. Every engine gets a login timeout, and SQLite waits at most
    // `statementTimeout` seconds for another connection's lock.
    void configure(QSqlDatabase &db, const QString &server, const QString &database, const QString &user,
                   const QString &password, const QString &odbcDriver, const QString &programDir,
                   int statementTimeout) const;

    // Work after a successful open: SQLite gets getdate() from the gateway's clock, and runs
    // with write-ahead logging and full syncs. PostgreSQL and SQL Server wait at most
    // `statementTimeout` seconds for a lock; PostgreSQL also for a whole statement. SQL Server
    // gets the session options the units of work rely on. Throws DatabaseError.
    void afterOpen(QSqlDatabase &db, const Clock &clock, int statementTimeout) const;

    // Bounds a prepared statement's wait for the server, where the engine does that per
    // statement (SQL Server's ODBC query timeout).
    void limitStatement(QSqlQuery &query, int statementTimeout) const;

    // The batch or procedure's later results, read so that an error among them is raised instead
    // of dropped (Qt's drivers report only the first result's). Returns the first error, or an
    // invalid one.
    QSqlError laterResultsError(QSqlQuery &query) const;

    // The query of the open transactions' count, where a procedure can change it (SQL Server's
    // @@TRANCOUNT); empty elsewhere.
    QString transactionCount() const;
    // The commit of a unit of work. On SQL Server, in the same round trip, it commits only when
    // exactly the unit's own transaction is open, and otherwise rolls back whatever is open and
    // raises an error that transactionCountError() reads. Where the engine takes batches, the
    // statements `before` (without values to bind) go in the same round trip, and with
    // `leaseHeld` (a condition on korvan_lease) it commits only when that row holds it, locking
    // the row until the end; otherwise it fails with an error that names korvan_lease.
    QString checkedCommit(const QStringList &before = {}, const QString &leaseHeld = {}) const;
    // The count of open transactions that made checkedCommit() refuse, or -1 for another error.
    static int transactionCountError(const QString &errorText);

    // A value as the engine stores it: SQLite keeps date-times as text, in the form of the
    // schema's data and the workstations ("2026-12-10 16:23:30.837"), so that text order is time
    // order; the driver alone would write "T" between date and time. SQL Server gets date-times
    // as ISO 8601 text, milliseconds included.
    QVariant bindable(const QVariant &value) const;

    // The current row of a forward-only query. `longText` names a column of long text (a memo)
    // that must arrive whole: through QODBC and FreeTDS, Qt 6.4 reads a text longer than its
    // buffer as empty, so on SQL Server that column is read here, in wide characters.
    QSqlRecord currentRow(QSqlQuery &query, QLatin1StringView longText = {}) const;

    // The SQL of the server's local clock, as SQL Server writes getdate().
    QString serverNow() const;

    // Milliseconds since 1970 in UTC on the server's clock, at the moment the statement runs (not
    // at the start of its transaction), as a whole number: the time of a standby pair's lease.
    QString serverMillis() const;

    // A query that starts "select " limited to its first `rows` rows: TOP n on SQL Server,
    // LIMIT n elsewhere, so that the server does not read a whole backlog to hand over a few.
    QString firstRows(const QString &select, int rows = 1) const;

    // An ascending sort key that puts NULLs first, as SQL Server and SQLite do by themselves.
    QString ascendingNullsFirst(const QString &column) const;

    // The call of PROC_ROUTESTATUS_CONTROLE with the vehicle id as its one parameter; empty
    // where the engine has no stored procedures.
    QString procedureCall() const;

    // The statements of a unit of work's transaction, and of the savepoint `n` under a step
    // whose failure the unit survives (SQL Server's SAVE TRANSACTION where the others have
    // SAVEPOINT). A savepoint is not released: it ends with the transaction.
    enum TransactionStatement { Begin, Commit, Rollback };
    enum SavepointStatement { Set, RollBackTo };
    QString transaction(TransactionStatement statement) const;
    QString savepoint(SavepointStatement statement, int n) const;
    // Whether statements without parameters may go to the server together, separated by ";".
    bool takesBatches() const { return m_engine != Engine::Sqlite; }

    // What a failed statement means (see DatabaseError::Kind): a connection that the driver or the
    // server says is gone, else what errorKind() reads from the engine's codes. `statement` is
    // the failed statement's driver handle when there is one.
    DatabaseError::Kind classify(QSqlDatabase &db, const QSqlError &error, const QVariant &statement = {}) const;
    // The kind of an error from the engine's codes alone: PostgreSQL's SQLSTATE, SQL Server's
    // native numbers (QODBC joins those of every diagnostic with ";"; a query timeout shows only
    // as HYT00 in the text), SQLite's result code (its SQL errors share one code, so there the
    // text tells a missing table from a syntax error).
    static DatabaseError::Kind errorKind(Engine engine, const QString &code, const QString &text);

    // The ODBC connection string for SQL Server, every value quoted as ODBC requires.
    static QString odbcConnectionString(const QString &driver, const QString &server, const QString &database,
                                        const QString &user, const QString &password);

    // Seconds a login may take before it fails.
    static constexpr int LoginTimeout = 5;
    // The bound on every statement's wait, from its setting: whole seconds, 1 to 25, so that
    // it stays below the service manager's watchdog; anything else gives the default of 5.
    static int statementTimeout(const QString &setting);

private:
    Engine m_engine;
};
