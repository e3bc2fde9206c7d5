/*
 * Gives the tests fresh databases on three engines: SQLite files built from the schema scripts, a
 * throwaway PostgreSQL cluster made with initdb and pg_ctl, and a SQL Server reached over ODBC,
 * named by KORVAN_TEST_SQLSERVER or started here as a T-SQL server peer. startCluster starts both
 * servers once per test process and keeps each, with the reason it failed, in file-level state;
 * engines, engineColumn and engineAvailable build test rows from that state, and useFreshDatabase
 * fills a Settings for one engine. PostgreSQL databases are copies of a template loaded once per
 * kind, while SQL Server databases handed back through releaseDatabase are emptied and reused. run
 * and rows stop the process on a failed statement, while scalar returns an error text instead.
 */
#include "dbfixture.h"

#include "config/settings.h"
#include "db/dialect.h"
#include "db/sqlscript.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QFile>
#include <QSqlRecord>
#include <QTest>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QThread>
#include <QUuid>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>

#include <unistd.h>
#endif

namespace fixture {

// The schema directory is compiled in through KORVAN_SCHEMA_DIR.
QString schemaPath(const QString &file)
{
    return QStringLiteral(KORVAN_SCHEMA_DIR "/") + file;
}

namespace {

// Runs the schema files on a connection that is opened and removed here.
void load(QSqlDatabase db, bool demo, const QString &engineFile)
{
    // qFatal ends the whole test process, so no test runs on a half-made database.
    if (!db.open())
        qFatal("fixture: cannot open %s: %s", qPrintable(db.databaseName()), qPrintable(db.lastError().text()));
    // The engine's own schema goes first; the demo data is loaded on top of it.
    runSqlScript(db, schemaPath(engineFile));
    if (demo)
        runSqlScript(db, schemaPath(QStringLiteral("demo.sql")));
    // Closed here so that withDatabase can remove the connection afterwards.
    db.close();
}

// Runs `work` on a connection of its own that is removed again afterwards.
void withDatabase(const QString &driver, const std::function<void(QSqlDatabase &)> &work)
{
    // A fresh name per call keeps this connection from replacing any other named connection.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block makes sure this handle is gone before removeDatabase, which Qt warns
        // about while a handle to the connection is still alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        work(db);
    }
    QSqlDatabase::removeDatabase(name);
}

void withConnection(const QString &driver, const std::function<void(QSqlDatabase &)> &setup, bool demo,
                    const QString &engineFile)
{
    // The setup sets the target database; load then opens it and runs the scripts.
    withDatabase(driver, [&](QSqlDatabase &db) {
        setup(db);
        load(db, demo, engineFile);
    });
}

// The key=value pairs of an ODBC connection string, keys in upper case; a value may stand in
// braces, with "}}" for a brace inside.
QHash<QString, QString> odbcPairs(const QString &text)
{
    // Worked example: "DRIVER={a}}b};Server= h " gives DRIVER → "a}b" and SERVER → "h". Inside
    // braces, "}}" becomes one brace and a single "}" ends the value.
    QHash<QString, QString> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        // Trailing text without '=' is ignored.
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed().toUpper();
        QString value;
        i = eq + 1;
        if (i < text.size() && text[i] == u'{') {
            for (++i; i < text.size(); ++i) {
                if (text[i] != u'}') {
                    value += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == u'}') {
                    value += u'}';
                    ++i;
                } else {
                    // Steps past the closing brace; anything between it and the next ';' is
                    // skipped below.
                    ++i;
                    break;
                }
            }
        }
        const qsizetype semi = text.indexOf(u';', i);
        // An unbraced value is everything up to the next ';' or the end, trimmed.
        if (value.isEmpty())
            value = text.mid(i, (semi < 0 ? text.size() : semi) - i).trimmed();
        i = semi < 0 ? text.size() : semi + 1;
        // A key that comes again replaces the earlier value.
        pairs.insert(key, value);
    }
    return pairs;
}

QString peerScript()
{
    // The peer's start/stop script; its directory is compiled in through KORVAN_PEERS_DIR.
    return QStringLiteral(KORVAN_PEERS_DIR "/tsql-server/tsql-server");
}

// A server directory of this test process: named `prefix` and a unique id in the temporary
// directory, with the process's id in its file "owner". A failed check can end a test process
// before it stops its servers; those whose process is gone are stopped with `stop` and removed
// here first, so that they do not pile up.
[[maybe_unused]] QString serverDirectory(const QString &prefix, const std::function<void(const QString &dir)> &stop)
{
    // Sweeps leftover directories with the same prefix before making a new one.
    const QDir temp(QDir::tempPath());
    for (const QString &name : temp.entryList({ prefix + u'*' }, QDir::Dirs)) {
        const QString dir = temp.filePath(name);
        QFile owner(dir + QStringLiteral("/owner"));
        if (!owner.open(QIODevice::ReadOnly))
            continue;
#ifdef Q_OS_UNIX
        const pid_t pid = pid_t(owner.readAll().trimmed().toLongLong());
        // kill with signal 0 only checks whether the process exists; a directory is taken only
        // when that check fails with ESRCH. A pid that exists, or belongs to another user (EPERM),
        // keeps its directory.
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
#else
        // Elsewhere, leftover directories are never swept.
        continue; // servers are started on Linux only
#endif
        stop(dir);
        QDir(dir).removeRecursively();
    }
    // Id128 gives the id as hex digits only, with no braces or dashes, so it can go into a path.
    const QString dir = temp.filePath(prefix + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(dir);
    QFile owner(dir + QStringLiteral("/owner"));
    if (owner.open(QIODevice::WriteOnly))
        owner.write(QByteArray::number(QCoreApplication::applicationPid()));
    return dir;
}

} // namespace

quint16 freePort()
{
    // Port 0 lets the system pick one. The listener closes when probe goes out of scope, so the
    // port is only known to be free at that moment; PostgresCluster::start therefore tries up to
    // ten ports.
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

QString makeSqliteDatabase(const QString &dir, bool demo)
{
    const QString path = QDir(dir).filePath(QStringLiteral("dispatch-%1.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128)));
    withConnection(QStringLiteral("QSQLITE"), [&](QSqlDatabase &db) { db.setDatabaseName(path); }, demo,
                   QStringLiteral("sqlite.sql"));
    return path;
}

bool postgresRequired()
{
#ifdef Q_OS_WIN
    return false; // Qt for Windows here has no PostgreSQL driver
#endif
    // Outside Windows, PostgreSQL is required only when CI is exactly "true".
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

std::unique_ptr<PostgresCluster> PostgresCluster::start(QString *why, bool durable)
{
#ifdef Q_OS_WIN
    Q_UNUSED(durable);
    *why = QStringLiteral("the Windows build has no PostgreSQL driver (QPSQL)");
    return {};
#else
    std::unique_ptr<PostgresCluster> c(new PostgresCluster);
    c->m_durable = durable;
    // The newest version is tried first, and the first directory holding initdb wins.
    for (const char *version : { "17", "16", "15", "14", "13" }) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(QLatin1String(version));
        if (QFile::exists(bin + QStringLiteral("/initdb"))) {
            c->m_bin = bin;
            break;
        }
    }
    if (c->m_bin.isEmpty()) {
        *why = QStringLiteral("PostgreSQL server binaries (initdb, pg_ctl) not found under /usr/lib/postgresql; "
                              "install postgresql-15 to run these tests");
        return {};
    }
    // initdb and the server refuse to run as root, so as root every command goes through runuser
    // as the postgres user.
    c->m_asRoot = geteuid() == 0;
    // /tmp, not the home directory: the postgres user must be able to enter it.
    const QString bin = c->m_bin;
    const bool asRoot = c->m_asRoot;
    // The stop callback captures copies of bin and asRoot, because it may run for leftover
    // directories before c is complete.
    c->m_dir = serverDirectory(QStringLiteral("korvan-pg-"), [bin, asRoot](const QString &dir) {
        QStringList command { bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir + QStringLiteral("/data"),
                              QStringLiteral("-w"), QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate") };
        if (asRoot)
            QProcess::execute(QStringLiteral("runuser"), QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--") } + command);
        else
            QProcess::execute(command.takeFirst(), command);
    });
    // As root the directory is handed to postgres so that initdb can create the data directory in
    // it.
    if (c->m_asRoot)
        QProcess::execute(QStringLiteral("chown"), { QStringLiteral("postgres:"), c->m_dir });
    // Trust authentication for the user "test", UTF8 encoding, and --no-sync to make the set-up
    // faster.
    QStringList initdb { c->m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), c->m_dir + QStringLiteral("/data"),
                         QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("test"),
                         QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8") };
    QProcess p;
    if (c->m_asRoot)
        p.start(QStringLiteral("runuser"), QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--") } + initdb);
    else
        p.start(initdb.takeFirst(), initdb);
    // A 60 s limit; initdb's stderr becomes the reason reported through why.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *why = QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    // Up to ten attempts, each on a new free port, in case another process took the previous one.
    for (int attempt = 0; attempt < 10; ++attempt) {
        c->m_port = freePort();
        if (c->startServer())
            return c;
    }
    *why = QStringLiteral("pg_ctl could not start a server; see ") + c->m_dir + QStringLiteral("/log");
    return {};
#endif
}

PostgresCluster::~PostgresCluster()
{
    // Immediate mode stops without a checkpoint; the data is removed right after anyway.
    pgctl({ QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate") });
    QDir(m_dir).removeRecursively();
}

bool PostgresCluster::pgctl(const QStringList &args)
{
    QStringList command { m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"),
                          QStringLiteral("-l"), m_dir + QStringLiteral("/log"), QStringLiteral("-w") };
    command += args;
    QProcess p;
    if (m_asRoot)
        p.start(QStringLiteral("runuser"), QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--") } + command);
    else
        p.start(command.takeFirst(), command);
    // Counts as success only after a normal exit with code 0 within 60 s.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PostgresCluster::startServer()
{
    return pgctl({ QStringLiteral("-o"),
                   QStringLiteral("-h 127.0.0.1 -p %1 -k %2").arg(m_port).arg(m_dir)
                       + (m_durable ? QStringLiteral(" -c synchronous_commit=on") : QStringLiteral(" -c fsync=off -c full_page_writes=off")),
                   QStringLiteral("start") });
}

bool PostgresCluster::stopServer()
{
    return pgctl({ QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast") });
}

QString PostgresCluster::createDatabase(bool demo)
{
    // Returns a callback that points a connection at the given database on this cluster.
    auto setup = [&](const QString &database) {
        return [this, database](QSqlDatabase &db) {
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setUserName(user());
            db.setDatabaseName(database);
        };
    };
    auto create = [&](const QString &name, const QString &from) {
        // An admin connection on the "postgres" database, removed again after the inner block.
        const QString admin = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), admin);
            setup(QStringLiteral("postgres"))(db);
            if (!db.open())
                qFatal("fixture: cannot reach PostgreSQL: %s", qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            // With TEMPLATE, the new database is a copy of the model, schema and data both.
            if (!q.exec(QStringLiteral("CREATE DATABASE ") + name + (from.isEmpty() ? QString() : QStringLiteral(" TEMPLATE ") + from)))
                qFatal("fixture: %s", qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(admin);
    };
    // The schema is loaded once per kind; every database after that is a copy, made in a
    // fraction of the time.
    QString &model = m_templates[demo ? 1 : 0];
    // The first call for each kind makes the model and loads the schema into it; later calls only
    // copy it.
    if (model.isEmpty()) {
        model = demo ? QStringLiteral("model_demo") : QStringLiteral("model_empty");
        create(model, QString());
        withConnection(QStringLiteral("QPSQL"), setup(model), demo, QStringLiteral("postgresql.sql"));
    }
    // Names run dispatch1, dispatch2, … across both kinds.
    const QString name = QStringLiteral("dispatch%1").arg(++m_databases);
    create(name, model);
    return name;
}

bool sqlServerRequired()
{
#ifdef Q_OS_WIN
    // On Windows, SQL Server is required only when KORVAN_TEST_SQLSERVER is set.
    return qEnvironmentVariableIsSet("KORVAN_TEST_SQLSERVER");
#endif
    // Elsewhere it is also required when PostgreSQL is required and the peer script exists.
    return qEnvironmentVariableIsSet("KORVAN_TEST_SQLSERVER") || (postgresRequired() && QFile::exists(peerScript()));
}

std::unique_ptr<SqlServer> SqlServer::start(QString *why)
{
    std::unique_ptr<SqlServer> s(new SqlServer);
    // The variable, when set, takes precedence over starting the peer.
    QString text = qEnvironmentVariable("KORVAN_TEST_SQLSERVER");
    if (text.isEmpty()) {
        if (!QFile::exists(peerScript())) {
            *why = QStringLiteral("no SQL Server: set KORVAN_TEST_SQLSERVER to an ODBC connection string, or put the "
                                  "T-SQL server peer at ") + peerScript();
            return {};
        }
#ifdef Q_OS_WIN
        *why = QStringLiteral("the T-SQL server peer runs on Linux; start it there and set KORVAN_TEST_SQLSERVER");
        return {};
#else
        // The peer can only be started as root; other users must name a server instead.
        if (geteuid() != 0) {
            *why = QStringLiteral("the T-SQL server peer starts as root only; set KORVAN_TEST_SQLSERVER instead");
            return {};
        }
        s->m_peerDir = serverDirectory(QStringLiteral("korvan-tsql-"), [](const QString &dir) {
            QProcess::execute(peerScript(), { QStringLiteral("stop"), dir });
        });
        QProcess p;
        p.start(peerScript(), { QStringLiteral("start"), s->m_peerDir });
        // The peer gets up to 180 s, and must exit normally with code 0.
        if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *why = QStringLiteral("the T-SQL server peer did not start: ") + QString::fromLocal8Bit(p.readAllStandardError());
            return {};
        }
        // Its last line is the connection string.
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split(u'\n');
        // The peer prints the connection string on the last line of its output.
        text = lines.last().trimmed();
#endif
    }
    const QHash<QString, QString> pairs = odbcPairs(text);
    // Without DRIVER the FreeTDS driver is used; without DATABASE, master.
    s->m_driver = pairs.value(QStringLiteral("DRIVER"), QStringLiteral("FreeTDS"));
    s->m_host = pairs.value(QStringLiteral("SERVER"));
    s->m_port = pairs.value(QStringLiteral("PORT"));
    s->m_database = pairs.value(QStringLiteral("DATABASE"), QStringLiteral("master"));
    s->m_user = pairs.value(QStringLiteral("UID"));
    s->m_password = pairs.value(QStringLiteral("PWD"));
    // The admin connection keeps this unique name for the object's whole life; admin() and the
    // destructor look it up by that name.
    s->m_admin = QUuid::createUuid().toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), s->m_admin);
    db.setDatabaseName(s->connectionString(s->m_database));
    // A connection that fails to open gives an empty result; the admin connection name stays
    // registered.
    if (!db.open()) {
        *why = QStringLiteral("SQL Server at %1 cannot be reached: %2").arg(s->m_host, db.lastError().text());
        return {};
    }
    return s;
}

SqlServer::~SqlServer()
{
    // A site's server keeps nothing of the tests; the peer goes as a whole.
    if (QSqlDatabase::contains(m_admin)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_admin);
            // Databases are dropped only on a server that is not the peer, because the peer is
            // removed as a whole below.
            if (!isPeer() && db.isOpen())
                for (const QString &name : std::as_const(m_created)) {
                    QSqlQuery drop(db);
                    drop.setForwardOnly(true);
                    drop.exec(QStringLiteral("DROP DATABASE ") + name);
                }
            // Closed, and the inner block ended, before removeDatabase, so that no handle is left.
            db.close();
        }
        QSqlDatabase::removeDatabase(m_admin);
    }
    if (isPeer()) {
        peer(QStringLiteral("stop"));
        QDir(m_peerDir).removeRecursively();
    }
}

QString SqlServer::connectionString(const QString &database) const
{
    // ":port" is added only when a port was given; configure builds the server the same way.
    return Dialect::odbcConnectionString(m_driver, m_port.isEmpty() ? m_host : m_host + u':' + m_port, database, m_user,
                                         m_password);
}

void SqlServer::configure(Settings &settings, const QString &database) const
{
    settings.xDatabaseType = QStringLiteral("SQLSERVER");
    settings.xOdbcDriver = m_driver;
    settings.xLoginServer = m_port.isEmpty() ? m_host : m_host + u':' + m_port;
    settings.xLoginDatabase = database;
    settings.xLoginSQL = m_user;
    settings.xPaswoordSQL = m_password;
}

QSqlDatabase SqlServer::admin()
{
    QSqlDatabase db = QSqlDatabase::database(m_admin);
    // A test may have stopped and started the server under it.
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    // SELECT 1 probes whether the connection still works; on failure the connection is reopened
    // once.
    if (!probe.exec(QStringLiteral("SELECT 1"))) {
        db.close();
        db.open();
    }
    // Releases the probe's result before the caller runs its own statements on the same
    // connection.
    probe.finish();
    if (!db.isOpen())
        qFatal("fixture: cannot reach SQL Server: %s", qPrintable(db.lastError().text()));
    return db;
}

QString SqlServer::createDatabase(bool demo)
{
    // A database given back is made fresh again in a few round trips on the one connection
    // that is kept open, where a new one costs a second; a test that stores an event once per
    // statement of it needs hundreds.
    while (!m_released.isEmpty()) {
        // The most recently released database is tried first. One that fails reset leaves the
        // reuse list but stays in m_created, so the destructor still drops it.
        const QString name = m_released.takeLast();
        if (reset(name, demo))
            return name;
    }
    // For example, the third database of process 4321 is korvan_test_4321_3.
    const QString name = QStringLiteral("korvan_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(m_created.size() + 1);
    QSqlDatabase db = admin();
    run(db, QStringLiteral("CREATE DATABASE ") + name);
    m_created << name;
    // The schema runs inside the new database; the admin connection switches back to its own
    // database afterwards.
    run(db, QStringLiteral("USE ") + name);
    runSqlScript(db, schemaPath(QStringLiteral("sqlserver.sql")));
    if (demo)
        runSqlScript(db, schemaPath(QStringLiteral("demo.sql")));
    // The layout of the first database made is the reference that reset compares against.
    if (m_layout.isEmpty())
        m_layout = layout(db);
    run(db, QStringLiteral("USE ") + m_database);
    return name;
}

QStringList SqlServer::layout(QSqlDatabase &db)
{
    // One "table|column|type id" row per column, ordered so that two layouts compare element by
    // element.
    return fixture::rows(db, QStringLiteral("SELECT t.name, c.name, c.system_type_id FROM sys.tables t"
                                            " JOIN sys.columns c ON c.object_id = t.object_id ORDER BY t.name, c.name"));
}

void SqlServer::release(const QString &database)
{
    // Only databases this object made are taken back, each one once.
    if (m_created.contains(database) && !m_released.contains(database))
        m_released << database;
}

bool SqlServer::reset(const QString &database, bool demo)
{
    QSqlDatabase db = admin();
    // Nobody else may still be on it, and its tables must be as the schema made them.
    const QString others = QStringLiteral("SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE database_id = DB_ID('%1')"
                                          " AND session_id <> 0").arg(database);
    // Waits up to 100 × 10 ms, about a second, for other sessions to leave.
    for (int i = 0; i < 100 && scalar(db, others).toInt() != 0; ++i)
        QThread::msleep(10);
    if (scalar(db, others).toInt() != 0)
        return false;
    run(db, QStringLiteral("USE ") + database);
    // The guard switches the admin connection back to its own database on every return, including
    // a layout mismatch.
    const auto back = qScopeGuard([&] { run(db, QStringLiteral("USE ") + m_database); });
    // A database whose tables a test altered is not reused.
    if (layout(db) != m_layout)
        return false;
    // Truncated tables start their identity values at the seed again.
    QStringList batch;
    for (const QString &table : fixture::rows(db, QStringLiteral("SELECT name FROM sys.tables")))
        batch << QStringLiteral("TRUNCATE TABLE ") + table;
    if (demo) {
        QFile file(schemaPath(QStringLiteral("demo.sql")));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("fixture: cannot read demo.sql");
        // Comment lines and GO separators are dropped, because GO is a batch separator of the
        // client tools and the whole script is sent below as one batch.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (!line.trimmed().startsWith(QLatin1String("--")) && line.trimmed() != QLatin1String("GO"))
                batch << line;
    }
    // Truncation and demo data go in one round trip.
    run(db, batch.join(u'\n'));
    return true;
}

bool SqlServer::peer(const QString &command)
{
    QProcess p;
    p.start(peerScript(), { command, m_peerDir });
    // The peer script gets up to 120 s for the command.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool SqlServer::stopServer()
{
    // Only the peer can be stopped; a server named by the variable is left alone.
    return isPeer() && peer(QStringLiteral("stop"));
}

bool SqlServer::startServer()
{
    if (!isPeer())
        return false;
    // The peer's own start makes a new cluster; this starts the stopped one with its databases.
    QProcess p;
    // Runs the peer's own pg_ctl as postgres with its library path, on the existing data
    // directory, so the databases made before the stop are still there.
    p.start(QStringLiteral("runuser"),
            { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), QStringLiteral("env"),
              QStringLiteral("LD_LIBRARY_PATH=") + m_peerDir + QStringLiteral("/tsql-server/lib"),
              m_peerDir + QStringLiteral("/tsql-server/bin/pg_ctl"), QStringLiteral("-D"), m_peerDir + QStringLiteral("/data"),
              QStringLiteral("-l"), m_peerDir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("60"), QStringLiteral("start") });
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {
// State shared by startCluster, stopCluster and the engine queries below; each problem string
// holds why its server is missing.
std::unique_ptr<PostgresCluster> theCluster;
QString theProblem;
std::unique_ptr<SqlServer> theSqlServer;
QString theSqlServerProblem;
} // namespace

void startCluster(bool durable)
{
    theCluster = PostgresCluster::start(&theProblem, durable);
    // Both servers are tried every time; a failure is only recorded.
    theSqlServer = SqlServer::start(&theSqlServerProblem);
    // The note is printed only when SQL Server is optional.
    if (!theSqlServer && !sqlServerRequired())
        std::printf("SQL Server rows skipped: %s\n", qPrintable(theSqlServerProblem));
}

void stopCluster()
{
    // The destructors stop the servers and remove their directories.
    theCluster.reset();
    theSqlServer.reset();
}

SqlServer *sqlServer()
{
    return theSqlServer.get();
}

PostgresCluster *cluster()
{
    return theCluster.get();
}

const QString &clusterProblem()
{
    return theProblem;
}

QStringList engines()
{
    QStringList out { QStringLiteral("sqlite"), QStringLiteral("postgresql") };
    // A required but unavailable SQL Server still gets its rows, for engineAvailable and
    // engineRequired to judge.
    if (theSqlServer || sqlServerRequired())
        out << QStringLiteral("sqlserver");
    return out;
}

void engineColumn()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : engines())
        QTest::newRow(qPrintable(engine)) << engine;
}

bool engineAvailable(const QString &engine)
{
    // SQLite needs no server and is always available.
    if (engine == QLatin1String("postgresql"))
        return bool(theCluster);
    if (engine == QLatin1String("sqlserver"))
        return bool(theSqlServer);
    return true;
}

bool engineRequired(const QString &engine)
{
    // Any engine other than sqlserver, SQLite included, is judged by postgresRequired.
    return engine == QLatin1String("sqlserver") ? sqlServerRequired() : postgresRequired();
}

const QString &engineProblem(const QString &engine)
{
    return engine == QLatin1String("sqlserver") ? theSqlServerProblem : theProblem;
}

void useFreshDatabase(Settings &settings, const QString &engine, const QString &dir, bool demo)
{
    if (engine == QLatin1String("sqlite")) {
        settings.xDatabaseType = QStringLiteral("SQLITE");
        // The file is made in dir; only its file name goes into the settings.
        settings.xLoginDatabase = QFileInfo(makeSqliteDatabase(dir, demo)).fileName();
    } else if (engine == QLatin1String("sqlserver")) {
        // Needs a started SQL Server: theSqlServer is used without a check.
        theSqlServer->configure(settings, theSqlServer->createDatabase(demo));
    } else {
        settings.xDatabaseType = QStringLiteral("POSTGRESQL");
        settings.xLoginServer = QStringLiteral("127.0.0.1:") + QString::number(theCluster->port());
        settings.xLoginSQL = theCluster->user();
        settings.xLoginDatabase = theCluster->createDatabase(demo);
    }
}

QStringList serverEngines()
{
    QStringList out = engines();
    // The engines with a server that can be stopped and started.
    out.removeAll(QStringLiteral("sqlite"));
    return out;
}

bool stopServer(const QString &engine)
{
    // The engine's server must have been started; neither pointer is checked.
    return engine == QLatin1String("sqlserver") ? theSqlServer->stopServer() : theCluster->stopServer();
}

bool startServer(const QString &engine)
{
    return engine == QLatin1String("sqlserver") ? theSqlServer->startServer() : theCluster->startServer();
}

void releaseDatabase(const Settings &settings)
{
    // Only SQL Server databases are handed back for reuse; other engines make a new database on
    // each call.
    if (theSqlServer && settings.xDatabaseType == QLatin1String("SQLSERVER"))
        theSqlServer->release(settings.xLoginDatabase);
}

void eachEngine(const QString &dir, const std::function<void(const char *engine, Settings &settings)> &bench)
{
    {
        Settings s;
        useFreshDatabase(s, QStringLiteral("sqlite"), dir);
        bench("SQLite", s);
    }
    // As a site runs it: every commit synced.
    startCluster(true);
    if (!theCluster) {
        std::printf("PostgreSQL skipped: %s\n", qPrintable(theProblem));
        // Stops SQL Server as well when only PostgreSQL failed.
        stopCluster();
        return;
    }
    {
        Settings s;
        useFreshDatabase(s, QStringLiteral("postgresql"), dir);
        bench("PostgreSQL", s);
    }
    if (theSqlServer) {
        Settings s;
        useFreshDatabase(s, QStringLiteral("sqlserver"), dir);
        bench("SQL Server", s);
    }
    stopCluster();
}

// Forward only: a T-SQL server may have no scrollable cursors.
QVariant scalar(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A failed statement or an empty result returns the text "<no row: …>" rather than a null
    // value, so a comparison shows the error.
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<no row: %1>").arg(q.lastError().text());
    const QVariant value = q.value(0);
    // FreeTDS holds one active result per connection.
    q.finish();
    return value;
}

void run(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The tests' set-up is written once for every engine; SQL Server spells two things its own
    // way: a value for an identity column must be asked for, and a table is renamed by procedure.
    if (db.driverName() == QLatin1String("QODBC")) {
        // For example, "INSERT INTO wagens (wag_id, …)" matches: a three-letter prefix plus "_id"
        // as the first column. "INSERT INTO wagens (wag_ludor, …)" does not match.
        static const QRegularExpression identityInsert(QStringLiteral("^\\s*INSERT INTO (\\w+) \\(([A-Za-z]{3}_id)[,)]"),
                                                       QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression rename(QStringLiteral("^\\s*ALTER TABLE (\\w+) RENAME TO (\\w+)\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
        if (const QRegularExpressionMatch m = identityInsert.match(sql); m.hasMatch()) {
            // The wrapped statement starts with SET, so the recursive call does not match again
            // and runs it as is.
            run(db, QStringLiteral("SET IDENTITY_INSERT %1 ON; %2; SET IDENTITY_INSERT %1 OFF").arg(m.captured(1), sql));
            return;
        }
        if (const QRegularExpressionMatch m = rename.match(sql); m.hasMatch()) {
            // A rename becomes a call to sp_rename with the old and new names.
            run(db, QStringLiteral("EXEC sp_rename '%1', '%2', 'OBJECT'").arg(m.captured(1), m.captured(2)));
            return;
        }
    }
    if (!q.exec(sql))
        qFatal("fixture: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

QStringList rows(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        qFatal("fixture: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    QStringList out;
    while (q.next()) {
        QStringList values;
        // The values of a row are joined with '|'; a NULL becomes an empty field, as in
        // "1000|3|0|0|".
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        out << values.join(u'|');
    }
    return out;
}

} // namespace fixture
