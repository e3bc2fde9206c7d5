/*
 * Builds a throwaway program directory for tests that run the whole gateway: a SQLite database
 * made by the fixture, and a KorvanTim.xml that points at it by file name, listens on a free port
 * and sends notifications to loopback. After construction, statusTexts() and rows() read the
 * database file directly under the connection name "check". Each of them removes that connection
 * before returning, so they can be called in any order and any number of times.
 */
#pragma once

// A program directory for the whole gateway: a SQLite dispatch database and a KorvanTim.xml
// that uses it, with notifications on loopback.
#include "support/dbfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

using namespace Qt::Literals::StringLiterals;

struct Site
{
    QTemporaryDir dir;
    // Set before the constructor body runs, so the configuration written there already carries
    // this port in RamPoort_Text.
    quint16 port = fixture::freePort();

    // `middle` stands between the database settings and the rest.
    explicit Site(const QByteArray &middle = {})
    {
        // Only the file name goes into the configuration; the full path is kept in databaseFile
        // for the direct reads below.
        const QString db = QFileInfo(fixture::makeSqliteDatabase(dir.path())).fileName();
        QFile f(QDir(dir.path()).filePath(u"KorvanTim.xml"_s));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the configuration");
        config = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Hoofdscherm>\r\n"
                 "    <FormVersion>0</FormVersion>\r\n    <xLoginDatabase_Text>" + db.toLatin1() + "</xLoginDatabase_Text>\r\n"
                 "    <xDatabaseType_Text>SQLITE</xDatabaseType_Text>\r\n    <RamPoort_Text>" + QByteArray::number(port) + "</RamPoort_Text>\r\n"
                 + middle + "    <RamActive_Checked>yes</RamActive_Checked>\r\n    <NotifyAddress_Text>127.0.0.1</NotifyAddress_Text>\r\n"
                 "    <NotifyPort_Text>9</NotifyPort_Text>\r\n  </Hoofdscherm>\r\n</Configuration>\r\n";
        f.write(config);
        databaseFile = QDir(dir.path()).filePath(db);
    }

    QStringList statusTexts() const
    {
        QStringList out;
        {
            // The handle lives in this inner block so that it is gone before removeDatabase runs;
            // Qt warns about a connection that is still in use otherwise.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
            db.setDatabaseName(databaseFile);
            db.open();
            QSqlQuery q(u"SELECT mel_opmerking FROM Statusmeldingen ORDER BY mel_id"_s, db);
            while (q.next())
                out << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(u"check"_s);
        return out;
    }
    // Straight at the database file, past the gateway.
    QStringList rows(const QString &sql) const
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
            db.setDatabaseName(databaseFile);
            db.open();
            // Only text that starts with upper-case SELECT returns rows. Anything else is run as a
            // statement, and the result is an empty list.
            if (sql.startsWith(u"SELECT"_s))
                out = fixture::rows(db, sql);
            else
                fixture::run(db, sql);
        }
        QSqlDatabase::removeDatabase(u"check"_s);
        return out;
    }
    // File names under Tim in the program directory, sorted by name; the list is empty if that
    // directory does not exist.
    QStringList logFiles() const { return QDir(dir.filePath(u"Tim"_s)).entryList(QDir::Files, QDir::Name); }

    QString databaseFile;
    QByteArray config;
};

[[maybe_unused]] QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace
