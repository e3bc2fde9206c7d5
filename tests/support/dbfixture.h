#pragma once

#include <QProcess>
#include <functional>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct Settings;

// Fixtures for database tests: a SQLite file made from the schema, a throwaway PostgreSQL
// cluster in a temporary directory on a free loopback port, and a T-SQL server reached as a site
// reaches SQL Server (QODBC, FreeTDS).
namespace fixture {

QString schemaPath(const QString &file);

// A TCP port nobody listens on just now.
quint16 freePort();

// Creates a database file from the SQLite schema and, when asked, the demo data.
QString makeSqliteDatabase(const QString &dir, bool demo = true);

// A PostgreSQL server of its own. Runs initdb and pg_ctl as the postgres user when run as root.
class PostgresCluster
{
public:
    ~PostgresCluster();
    // Empty when the server binaries are missing; `why` then says so.
    // `durable`: every commit synced, as a site runs it (benchmarks); else no syncs at all.
    static std::unique_ptr<PostgresCluster> start(QString *why, bool durable = false);

    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("test"); }
    // A fresh database with the schema and, when asked, the demo data; returns its name.
    QString createDatabase(bool demo = true);

    bool stopServer();
    bool startServer();

private:
    PostgresCluster() = default;
    bool pgctl(const QStringList &args);

    QString m_bin;
    QString m_dir;
    quint16 m_port = 0;
    int m_databases = 0;
    QString m_templates[2]; // the schema without and with the demo data
    bool m_asRoot = false;
    bool m_durable = false;
};

// Whether tests that need PostgreSQL must run: in CI they fail instead of skipping.
bool postgresRequired();

// A T-SQL server: the one that the environment variable KORVAN_TEST_SQLSERVER names with an ODBC
// connection string (a site's own SQL Server), else the peer of shared/peers/tsql-server, started
// in a temporary directory and stopped again with this object.
class SqlServer
{
public:
    ~SqlServer();
    // Empty when neither is there or the peer cannot start; `why` then says so.
    static std::unique_ptr<SqlServer> start(QString *why);

    // A fresh database with the schema and, when asked, the demo data; returns its name. The
    // databases made on a site's server are dropped again at the end.
    QString createDatabase(bool demo = true);
    // A database that its test is done with: createDatabase() may make it fresh and hand it out
    // again.
    void release(const QString &database);
    // The gateway's connection settings for one of its databases.
    void configure(Settings &settings, const QString &database) const;
    // A connection string to one of its databases, for connections past the gateway.
    QString connectionString(const QString &database) const;

    // The fixture's own connection, open from start to end.
    QSqlDatabase admin();

    // Only the peer the fixture started can be stopped and started again.
    bool isPeer() const { return !m_peerDir.isEmpty(); }
    // Whether the server is the T-SQL peer, started here or (KORVAN_TEST_SQLSERVER_IS_PEER set)
    // by whoever gave KORVAN_TEST_SQLSERVER: where it differs from SQL Server, tests skip.
    bool runsPeer() const { return isPeer() || qEnvironmentVariableIsSet("KORVAN_TEST_SQLSERVER_IS_PEER"); }
    bool stopServer();
    bool startServer();

private:
    SqlServer() = default;
    bool peer(const QString &command);
    bool reset(const QString &database, bool demo);
    static QStringList layout(QSqlDatabase &db);

    QString m_driver, m_host, m_port, m_database, m_user, m_password;
    QString m_peerDir;
    QString m_admin;
    QStringList m_created;
    QStringList m_released;
    QStringList m_layout; // every column of a fresh database
};

// Whether the SQL Server rows must run: where KORVAN_TEST_SQLSERVER is set, and in CI where the
// peer is there.
bool sqlServerRequired();

// The one PostgreSQL cluster and the one T-SQL server of a test executable: started in
// initTestCase, stopped in cleanupTestCase. Null, with the reason in engineProblem(), where no
// server can run. Where SQL Server is not required and cannot run, one line says so here and
// the engine lists leave it out.
void startCluster(bool durable = false);
void stopCluster();
PostgresCluster *cluster();
SqlServer *sqlServer();
const QString &clusterProblem();

// The engines a test runs on, as their data tags: "sqlite", "postgresql" and "sqlserver", the
// last where a T-SQL server runs or must run.
QStringList engines();
// The column "engine" of a data table: a row for each engine.
void engineColumn();
// Whether the engine can run here; a server's row is skipped without its server, except where
// it is required (see postgresRequired, sqlServerRequired), where the caller must fail it.
bool engineAvailable(const QString &engine);
bool engineRequired(const QString &engine);
const QString &engineProblem(const QString &engine);

// The engines that run on a server of their own, and stopping and starting that server under
// a running gateway. A site's SQL Server (KORVAN_TEST_SQLSERVER) is never stopped: its row is
// skipped where FIXTURE_STOPPABLE stands.
QStringList serverEngines();
bool stopServer(const QString &engine);
bool startServer(const QString &engine);

// Settings that reach a fresh dispatch database of the engine, with the demo data when asked.
// `dir` is where a SQLite file goes.
void useFreshDatabase(Settings &settings, const QString &engine, const QString &dir, bool demo = true);
// The test is done with the database of `settings` and has closed its connections to it.
void releaseDatabase(const Settings &settings);

// For the benchmarks: runs `bench` with settings for a fresh demo database on SQLite, then on a
// PostgreSQL cluster and a T-SQL server of its own; says so when a server cannot run here.
void eachEngine(const QString &dir, const std::function<void(const char *engine, Settings &settings)> &bench);

// Straight access to the database of a connection, past the gateway's code.
QVariant scalar(QSqlDatabase db, const QString &sql);
void run(QSqlDatabase db, const QString &sql);
// Every row of a query, its values joined by "|".
QStringList rows(QSqlDatabase db, const QString &sql);

} // namespace fixture

// Skips or fails a test that needs an engine which cannot run.
#define FIXTURE_REQUIRE(engine)                                                                                        \
    if (!fixture::engineAvailable(engine)) {                                                                           \
        if (fixture::engineRequired(engine))                                                                           \
            QFAIL(qPrintable(fixture::engineProblem(engine)));                                                         \
        QSKIP(qPrintable(fixture::engineProblem(engine)));                                                             \
    }

// In a test function with the column "engine": skips or fails a row whose engine cannot run.
#define FIXTURE_ENGINE()                                                                                               \
    QFETCH(QString, engine);                                                                                           \
    FIXTURE_REQUIRE(engine)

// In a test that stops its server: skips a row whose server the tests may not stop.
#define FIXTURE_STOPPABLE(engine)                                                                                      \
    if (engine == QLatin1String("sqlserver") && !fixture::sqlServer()->isPeer())                                       \
        QSKIP("the SQL Server of KORVAN_TEST_SQLSERVER is not stopped by the tests");
