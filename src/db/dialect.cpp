#include "dialect.h"

#include "databaseerror.h"
#include "util/clock.h"

#include <QDir>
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
            throw DatabaseError(u"Sessie-instellingen niet aanvaard: "_s + query.lastError().text(), false);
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

bool Dialect::connectionLost(QSqlDatabase &db, const QSqlError &error, const QVariant &statement) const
{
    switch (m_engine) {
    case Engine::PostgreSql: {
        // A prepared statement can fail on a dead connection that QPSQL still calls open; the
        // SQLSTATE tells: class 08 is the connection, 57P01 to 57P03 a server shutting down.
        const QString state = error.nativeErrorCode();
        return !db.isOpen() || state.startsWith(u"08"_s) || state.startsWith(u"57P0"_s)
            || error.text().contains(u"server closed the connection"_s);
    }
    case Engine::SqlServer: {
        // QODBC keeps the connection open; the driver manager knows it is dead.
        if (!db.isOpen())
            return true;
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
    case Engine::Sqlite:
        return !db.isOpen();
    }
    return false;
}

bool Dialect::timedOut(const QSqlError &error) const
{
    const QString code = error.nativeErrorCode();
    switch (m_engine) {
    case Engine::PostgreSql:
        return code == u"55P03"_s || code == u"57014"_s;
    case Engine::Sqlite:
        return code == u"5"_s || code == u"6"_s; // SQLITE_BUSY, SQLITE_LOCKED
    case Engine::SqlServer:
        // QODBC joins the native codes of every diagnostic; 1222 is the lock timeout. The query
        // timeout is SQLSTATE HYT00, which only the text shows.
        return code.split(u';').contains(u"1222"_s) || error.text().contains(u"HYT00"_s)
            || error.text().contains(u"Lock request time out"_s, Qt::CaseInsensitive);
    }
    return false;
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
