#include "dialect.h"

#include "databaseerror.h"
#include "util/clock.h"

#include <QDir>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVarLengthArray>
#include <QRegularExpression>
#include <QUrl>

#include <sqlite3.h>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

using namespace Qt::Literals::StringLiterals;

bool Dialect::engineFromSetting(const QString &setting, Engine &engine)
{
    const QString s = setting.trimmed().toUpper();
    if (s.isEmpty() || s == u"SQLSERVER"_s)
        engine = Engine::SqlServer;
    else if (s == u"POSTGRESQL"_s)
        engine = Engine::PostgreSql;
    else if (s == u"SQLITE"_s)
        engine = Engine::Sqlite;
    else
        return false;
    return true;
}

QString Dialect::driverName() const
{
    switch (m_engine) {
    case Engine::SqlServer:
        return u"QODBC"_s;
    case Engine::PostgreSql:
        return u"QPSQL"_s;
    case Engine::Sqlite:
        return u"QSQLITE"_s;
    }
    return {};
}

namespace {

// A value that holds a character ODBC gives a meaning goes in braces, a closing brace doubled,
// so that ";" in a password cannot end it. Plain values stay bare: not every driver takes braces
// around a host name.
QString odbcValue(const QString &value)
{
    static const QRegularExpression special(uR"([\[\]{}(),;?*=!@]|^\s|\s$)"_s);
    if (!value.contains(special))
        return value;
    QString v = value;
    v.replace(u'}', u"}}"_s);
    return u'{' + v + u'}';
}

// "host,port" and "host:port" both give a port; a named instance ("host\SQLEXPRESS") stays.
void splitServer(const QString &server, QString &host, QString &port)
{
    const qsizetype sep = server.lastIndexOf(QRegularExpression(u"[,:]"_s));
    if (sep > 0 && !server.mid(sep + 1).isEmpty()
        && std::all_of(server.begin() + sep + 1, server.end(), [](QChar c) { return c.isDigit(); })) {
        host = server.left(sep).trimmed();
        port = server.mid(sep + 1);
    } else {
        host = server.trimmed();
        port.clear();
    }
}

// getdate() for SQLite, from the gateway's clock, in the text form SQLite keeps date-times in.
void sqliteGetdate(sqlite3_context *context, int, sqlite3_value **)
{
    const auto *clock = static_cast<const Clock *>(sqlite3_user_data(context));
    const QByteArray now = clock->now().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toLatin1();
    sqlite3_result_text(context, now.constData(), int(now.size()), SQLITE_TRANSIENT);
}

} // namespace

QString Dialect::odbcConnectionString(const QString &driver, const QString &server, const QString &database,
                                      const QString &user, const QString &password)
{
    QString host, port;
    splitServer(server, host, port);
    // Microsoft's drivers take the port after a comma in SERVER; FreeTDS and the others want PORT.
    const bool microsoft = driver.contains(u"SQL Server"_s, Qt::CaseInsensitive);
    QString s = u"DRIVER="_s + odbcValue(driver) + u';';
    if (microsoft || port.isEmpty())
        s += u"SERVER="_s + odbcValue(port.isEmpty() ? host : host + u',' + port) + u';';
    else
        s += u"SERVER="_s + odbcValue(host) + u";PORT="_s + port + u';';
    s += u"DATABASE="_s + odbcValue(database) + u";UID="_s + odbcValue(user) + u";PWD="_s + odbcValue(password) + u';';
    // FreeTDS needs a protocol version new enough for current servers. QODBC hands it text as
    // UTF-8 (it takes FreeTDS for a driver without wide characters), which FreeTDS would read in
    // the process's locale: a service started without one would store "é" as two characters.
    if (driver.contains(u"FreeTDS"_s, Qt::CaseInsensitive))
        s += u"TDS_Version=7.4;ClientCharset=UTF-8;"_s;
    return s;
}

int Dialect::statementTimeout(const QString &setting)
{
    bool ok = false;
    const int seconds = setting.trimmed().toInt(&ok);
    return ok && seconds >= 1 && seconds <= 25 ? seconds : 5;
}

void Dialect::configure(QSqlDatabase &db, const QString &server, const QString &database, const QString &user,
                        const QString &password, const QString &odbcDriver, const QString &programDir,
                        int statementTimeout) const
{
    const QString timeout = QString::number(LoginTimeout);
    switch (m_engine) {
    case Engine::SqlServer:
        db.setDatabaseName(odbcConnectionString(odbcDriver, server, database, user, password));
        // Without a login timeout FreeTDS waits for ever on a server that never answers.
        db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT="_s + timeout);
        break;
    case Engine::PostgreSql: {
        QString host, port;
        splitServer(server, host, port);
        db.setHostName(host);
        if (!port.isEmpty())
            db.setPort(port.toInt());
        db.setDatabaseName(database);
        db.setUserName(user);
        db.setPassword(password);
        // A server that vanishes without closing the connection (its network cut) ends a wait
        // within the statement bound too; without these, libpq waits for the kernel's hours.
        db.setConnectOptions(u"connect_timeout=%1;keepalives=1;keepalives_idle=1;keepalives_interval=1;keepalives_count=%2;"
                             u"tcp_user_timeout=%3"_s.arg(timeout).arg(statementTimeout).arg(statementTimeout * 1000));
        break;
    }
    case Engine::Sqlite: {
        // mode=rw opens an existing file only: a mistyped path must fail, not create an empty database.
        const QString path = QDir(programDir).absoluteFilePath(database);
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
        db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT="_s + QString::number(statementTimeout * 1000));
        break;
    }
    }
}

void Dialect::afterOpen(QSqlDatabase &db, const Clock &clock, int statementTimeout) const
{
    const QString ms = QString::number(statementTimeout * 1000);
    if (m_engine != Engine::Sqlite) {
        // A lock held by a workstation or a slow server never holds the gateway longer than
        // the bound: the statement fails, the message stays unanswered and the host resends it.
        // SQL Server: an error never aborts the whole transaction by itself, and no statement
        // opens one the unit did not begin.
        const QString sql = m_engine == Engine::PostgreSql
            ? u"SET lock_timeout = "_s + ms + u"; SET statement_timeout = "_s + ms
                  // A gateway that vanished in the middle of a unit (its network cut) does not
                  // keep its locks for the server's hours of TCP keep-alive.
                  + u"; SET idle_in_transaction_session_timeout = "_s + ms
            : u"SET LOCK_TIMEOUT "_s + ms + u"; SET XACT_ABORT OFF; SET IMPLICIT_TRANSACTIONS OFF; SET NOCOUNT ON"_s;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql))
            throw DatabaseError(u"Sessie-instellingen niet aanvaard: "_s + query.lastError().text());
        return;
    }
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *sqlite = *static_cast<sqlite3 *const *>(handle.data());
    sqlite3_create_function(sqlite, "getdate", 0, SQLITE_UTF8, const_cast<Clock *>(&clock), sqliteGetdate, nullptr, nullptr);
    // Write-ahead logging: a workstation reading the file never holds up the gateway's commit,
    // nor the commit the reader, and a commit costs one sync instead of several. FULL keeps
    // every acknowledged event on disk through a power failure. A file that cannot switch
    // (a read-only directory) keeps its journal; the pragma then changes nothing.
    sqlite3_exec(sqlite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

QVariant Dialect::bindable(const QVariant &value) const
{
    if (m_engine == Engine::PostgreSql || value.typeId() != QMetaType::QDateTime)
        return value;
    const QDateTime t = value.toDateTime();
    if (!t.isValid())
        return QVariant(QMetaType::fromType<QString>());
    // SQL Server reads the ISO 8601 form with its "T" the same under every language and date
    // format. QODBC would bind a date-time with as many fractional digits as the driver's type
    // catalogue declares, and with none where the catalogue has no answer.
    return t.toString(m_engine == Engine::Sqlite ? u"yyyy-MM-dd HH:mm:ss.zzz"_s : u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

namespace {

// The text of column `column` (from 1) of the current row, read in wide characters and in as
// many pieces as it takes. Null for NULL; nullopt when the driver cannot give it.
std::optional<QString> wideText(SQLHSTMT hstmt, SQLUSMALLINT column)
{
    QString text;
    QVarLengthArray<SQLWCHAR, 2048> buffer(2048);
    const SQLLEN room = SQLLEN(buffer.size() * sizeof(SQLWCHAR));
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLGetData(hstmt, column, SQL_C_WCHAR, buffer.data(), room, &indicator);
        if (r == SQL_NO_DATA)
            return text;
        if (!SQL_SUCCEEDED(r))
            return std::nullopt;
        if (indicator == SQL_NULL_DATA)
            return QString();
        // A piece that did not fit fills the buffer but its terminator.
        const bool more = r == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= room);
        const qsizetype units = more ? buffer.size() - 1 : qsizetype(indicator / SQLLEN(sizeof(SQLWCHAR)));
        text += QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), units);
        if (!more)
            return text;
    }
}

} // namespace

QSqlRecord Dialect::currentRow(QSqlQuery &query, QLatin1StringView longText) const
{
    const QVariant handle = query.result()->handle();
    if (m_engine != Engine::SqlServer || longText.isEmpty() || qstrcmp(handle.typeName(), "void*") != 0)
        return query.record();
    SQLHSTMT hstmt = *static_cast<SQLHSTMT const *>(handle.data());
    SQLSMALLINT columns = 0;
    SQLNumResultCols(hstmt, &columns);
    for (SQLUSMALLINT column = 1; column <= columns; ++column) {
        // The wide calls by name: Qt defines UNICODE on Windows, where the plain names are the wide ones.
        SQLWCHAR name[128] = {};
        SQLSMALLINT bytes = 0;
        if (!SQL_SUCCEEDED(SQLColAttributeW(hstmt, column, SQL_DESC_NAME, name, sizeof(name), &bytes, nullptr))
            || QStringView(reinterpret_cast<const char16_t *>(name), qMin<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), 127))
                       .compare(longText, Qt::CaseInsensitive) != 0)
            continue;
        // The driver hands out columns in their order only: Qt takes those before it first,
        // this one is read here, and Qt then finds it read and goes on with the rest.
        if (column > 1)
            query.value(column - 2);
        const std::optional<QString> text = wideText(hstmt, column);
        QSqlRecord row = query.record();
        if (text)
            row.setValue(column - 1, text->isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(*text));
        return row;
    }
    return query.record();
}

void Dialect::limitStatement(QSqlQuery &query, int statementTimeout) const
{
    if (m_engine != Engine::SqlServer)
        return;
    const QVariant handle = query.result()->handle();
    if (qstrcmp(handle.typeName(), "void*") != 0)
        return;
    SQLHSTMT hstmt = *static_cast<SQLHSTMT const *>(handle.data());
    if (hstmt)
        SQLSetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(statementTimeout)), SQL_IS_UINTEGER);
}

QSqlError Dialect::laterResultsError(QSqlQuery &query) const
{
    if (m_engine == Engine::Sqlite)
        return {};
    while (query.nextResult()) {
    }
    return query.lastError();
}

QString Dialect::transactionCount() const
{
    return m_engine == Engine::SqlServer ? u"SELECT @@TRANCOUNT"_s : QString();
}

QString Dialect::checkedCommit(const QStringList &before, const QString &leaseHeld) const
{
    if (m_engine == Engine::PostgreSql) {
        // An error ends the batch and the transaction: the COMMIT is not reached. The cast fails
        // only where the lease is not held, and its message names the table in every language.
        QStringList batch = before;
        if (!leaseHeld.isEmpty())
            batch << u"SELECT CAST(CASE WHEN COUNT(*) = 1 THEN '1' ELSE 'korvan_lease' END AS INTEGER) FROM "
                     u"(SELECT 1 FROM korvan_lease WHERE "_s + leaseHeld + u" FOR UPDATE) AS held"_s;
        batch << transaction(Commit);
        return batch.join(u"; "_s);
    }
    if (m_engine != Engine::SqlServer)
        return transaction(Commit);
    // Read first: a ROLLBACK sets the count to 0 before the error can name it. A failed statement
    // does not end a batch here, so each one's error is kept.
    QString sql = u"DECLARE @korvan_open INT = @@TRANCOUNT, @korvan_failed INT = 0; "_s;
    for (const QString &statement : before)
        sql += statement + u"; IF @@ERROR <> 0 SET @korvan_failed = 1; "_s;
    const QString rollBack = u"WHILE @@TRANCOUNT > 0 ROLLBACK TRANSACTION; "_s;
    sql += u"IF @korvan_failed = 1 BEGIN "_s + rollBack + u"RAISERROR('korvan_failed', 16, 1) END ELSE "_s;
    if (!leaseHeld.isEmpty())
        sql += u"IF @korvan_open = 1 AND NOT EXISTS (SELECT 1 FROM korvan_lease WITH (UPDLOCK, ROWLOCK) WHERE "_s + leaseHeld
             + u") BEGIN "_s + rollBack + u"RAISERROR('korvan_lease', 16, 1) END ELSE "_s;
    return sql + u"IF @korvan_open = 1 COMMIT TRANSACTION ELSE BEGIN "_s + rollBack
         + u"RAISERROR('korvan_trancount %d', 16, 1, @korvan_open) END"_s;
}

int Dialect::transactionCountError(const QString &errorText)
{
    static const QRegularExpression marker(u"korvan_trancount (\\d+)"_s);
    const QRegularExpressionMatch m = marker.match(errorText);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString Dialect::serverNow() const
{
    switch (m_engine) {
    case Engine::SqlServer:
    case Engine::Sqlite: // getdate() is registered on every SQLite connection
        return u"getdate()"_s;
    case Engine::PostgreSql:
        return u"LOCALTIMESTAMP"_s;
    }
    return {};
}

QString Dialect::serverMillis() const
{
    switch (m_engine) {
    case Engine::SqlServer:
        return u"DATEDIFF_BIG(millisecond, '19700101', SYSUTCDATETIME())"_s;
    case Engine::PostgreSql:
        return u"CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"_s;
    case Engine::Sqlite:
        return u"CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)"_s;
    }
    return {};
}

QString Dialect::ascendingNullsFirst(const QString &column) const
{
    return m_engine == Engine::PostgreSql ? column + u" NULLS FIRST"_s : column;
}

QString Dialect::procedureCall() const
{
    switch (m_engine) {
    case Engine::SqlServer:
        return u"EXEC PROC_ROUTESTATUS_CONTROLE ?"_s;
    case Engine::PostgreSql:
        // A function there: CALL cannot be prepared.
        return u"SELECT PROC_ROUTESTATUS_CONTROLE(?)"_s;
    case Engine::Sqlite:
        return {}; // no stored procedures; the call is a no-op
    }
    return {};
}

namespace {

// Whether the driver or the server says the connection is gone. QPSQL calls a connection open
// after a failed prepared statement, and QODBC always does: the state of the statement or of
// the connection tells.
bool driverLostConnection(Dialect::Engine engine, QSqlDatabase &db, const QSqlError &error, const QVariant &statement)
{
    if (!db.isOpen())
        return true;
    switch (engine) {
    case Dialect::Engine::PostgreSql:
        return error.text().contains(u"server closed the connection"_s);
    case Dialect::Engine::SqlServer: {
        // A communication failure is SQLSTATE class 08 on the statement.
        if (statement.isValid() && qstrcmp(statement.typeName(), "void*") == 0) {
            SQLHANDLE hstmt = *static_cast<SQLHANDLE const *>(statement.data());
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (hstmt && SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt, 1, state, &native, nullptr, 0, &length))
                && state[0] == u'0' && state[1] == u'8')
                return true;
        }
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "void*") != 0)
            return false;
        SQLHANDLE hdbc = *static_cast<SQLHANDLE const *>(handle.data());
        SQLUINTEGER dead = SQL_CD_FALSE;
        const SQLRETURN r = SQLGetConnectAttr(hdbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        return SQL_SUCCEEDED(r) && dead == SQL_CD_TRUE;
    }
    case Dialect::Engine::Sqlite:
        break;
    }
    return false;
}

using Kind = DatabaseError::Kind;

// SQLSTATE, by class where the class says it all.
Kind postgresKind(const QString &state)
{
    static const QHash<QString, Kind> exact {
        { u"55P03"_s, Kind::TimedOut },    // lock_not_available (lock_timeout)
        { u"57014"_s, Kind::TimedOut },    // query_canceled (statement_timeout)
        { u"40001"_s, Kind::Conflict },    // serialization_failure
        { u"40P01"_s, Kind::Conflict },    // deadlock_detected
        { u"25006"_s, Kind::Unavailable }, // read_only_sql_transaction
        { u"42501"_s, Kind::Unavailable }, // insufficient_privilege
        { u"42P01"_s, Kind::Missing },     // undefined_table
        { u"42703"_s, Kind::Missing },     // undefined_column
        { u"42883"_s, Kind::Missing },     // undefined_function
    };
    if (const auto it = exact.constFind(state); it != exact.cend())
        return *it;
    const QStringView cls = QStringView(state).left(2);
    if (cls == u"08" || state.startsWith(u"57P0"))
        return Kind::Lost; // connection exceptions; the server shutting down
    if (cls == u"22" || cls == u"23")
        return Kind::Data; // data exceptions; integrity constraints
    if (cls == u"53" || cls == u"58" || cls == u"XX")
        return Kind::Unavailable; // out of disk, memory or connections; system and internal errors
    return Kind::Other;
}

Kind sqlServerNumberKind(int number)
{
    switch (number) {
    case 547:  // a constraint refused the row
    case 2627: // unique constraint
    case 2601: // unique index
    case 515:  // NULL into a NOT NULL column
    case 8114: // conversion of a value
    case 245:  // conversion failed
    case 241:  // conversion of a date or time
    case 242:  // a date out of range
    case 8115: // arithmetic overflow
    case 220:  // arithmetic overflow for a type
    case 8134: // division by zero
    case 8152: // text would be truncated
    case 2628: // text would be truncated, with the column named
        return Kind::Data;
    case 208:  // invalid object name
    case 207:  // invalid column name
    case 2812: // no such stored procedure
        return Kind::Missing;
    case 1222: // lock request time out
        return Kind::TimedOut;
    case 1205: // deadlock victim
    case 3960: // snapshot isolation update conflict
        return Kind::Conflict;
    case 3906: // read-only database
    case 229:  // permission denied on an object
    case 230:  // permission denied on a column
    case 262:  // permission denied in the database
    case 1105: // filegroup full
    case 9002: // transaction log full
    case 701:  // out of memory
    case 976:  // availability group database not accessible here
    case 978:  // the replica takes read-only work only
    case 983:  // availability replica neither primary nor readable
        return Kind::Unavailable;
    default:
        return Kind::Other; // 3621 ("the statement has been terminated") goes with the others
    }
}

// QODBC gives the native number of every diagnostic: the gravest known one decides.
Kind sqlServerKind(const QString &codes, const QString &text)
{
    // ODBC's query timeout has no native number; a T-SQL server may give the lock timeout's text alone.
    if (text.contains(u"HYT00"_s) || text.contains(u"Lock request time out"_s, Qt::CaseInsensitive))
        return Kind::TimedOut;
    // Graver first; Other (an unknown number) never outranks a known one.
    static constexpr Kind gravity[] = { Kind::Lost, Kind::Unavailable, Kind::Conflict, Kind::TimedOut, Kind::Missing, Kind::Data, Kind::Other };
    const auto rank = [](Kind kind) { return std::find(std::begin(gravity), std::end(gravity), kind) - std::begin(gravity); };
    Kind found = Kind::Other;
    for (const QString &code : codes.split(u';', Qt::SkipEmptyParts)) {
        const Kind kind = sqlServerNumberKind(code.trimmed().toInt());
        if (rank(kind) < rank(found))
            found = kind;
    }
    return found;
}

Kind sqliteKind(const QString &code, const QString &text)
{
    bool ok = false;
    switch (code.toInt(&ok) & 0xff) { // the primary code, also of an extended one
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return Kind::Data;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Kind::TimedOut; // waited for another connection's lock up to the busy timeout
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_AUTH:
        return Kind::Unavailable;
    case SQLITE_ERROR:
        // One code for every error in the SQL: only the text tells what is missing.
        if (text.contains(u"no such table"_s) || text.contains(u"no such column"_s) || text.contains(u"has no column named"_s))
            return Kind::Missing;
        return Kind::Other;
    default:
        return Kind::Other;
    }
}

} // namespace

DatabaseError::Kind Dialect::errorKind(Engine engine, const QString &code, const QString &text)
{
    switch (engine) {
    case Engine::PostgreSql:
        return postgresKind(code);
    case Engine::SqlServer:
        return sqlServerKind(code, text);
    case Engine::Sqlite:
        return sqliteKind(code, text);
    }
    return Kind::Other;
}

DatabaseError::Kind Dialect::classify(QSqlDatabase &db, const QSqlError &error, const QVariant &statement) const
{
    if (driverLostConnection(m_engine, db, error, statement))
        return Kind::Lost;
    return errorKind(m_engine, error.nativeErrorCode(), error.text());
}

QString Dialect::transaction(TransactionStatement statement) const
{
    // Explicit statements on SQL Server too: with ODBC's manual-commit mode the server would
    // have no open transaction for the first SAVE TRANSACTION.
    const bool tsql = m_engine == Engine::SqlServer;
    switch (statement) {
    case Begin:
        return tsql ? u"BEGIN TRANSACTION"_s : u"BEGIN"_s;
    case Commit:
        return tsql ? u"COMMIT TRANSACTION"_s : u"COMMIT"_s;
    case Rollback:
        return tsql ? u"ROLLBACK TRANSACTION"_s : u"ROLLBACK"_s;
    }
    return {};
}

QString Dialect::savepoint(SavepointStatement statement, int n) const
{
    const QString name = u"korvan_stap"_s + QString::number(n);
    if (m_engine == Engine::SqlServer)
        return (statement == Set ? u"SAVE TRANSACTION "_s : u"ROLLBACK TRANSACTION "_s) + name;
    return (statement == Set ? u"SAVEPOINT "_s : u"ROLLBACK TO SAVEPOINT "_s) + name;
}

QString Dialect::firstRows(const QString &select, int rows) const
{
    const QString n = QString::number(rows);
    if (m_engine == Engine::SqlServer)
        return select.left(7) + u"TOP "_s + n + u' ' + select.mid(7);
    return select + u" LIMIT "_s + n;
}
