// Start-up and shutdown of the whole gateway over a real SQLite database, and the headless
// program as a subprocess driven by a host and SIGTERM.
#include "app/gateway.h"
#include "support/dbfixture.h"
#include "support/gatewaysite.h"
#include "support/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>


using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray StrayAmpersand = "    <xPaswoordSQL_Text>geheim&1</xPaswoordSQL_Text>\r\n";

} // namespace

// Runs Gateway inside the test process against a FixedClock, so log names, stamps and kept-file
// names are fixed. The headless cases instead run the built program as a subprocess and steer it
// with askToReload and askToStop.
class TestGateway : public QObject
{
    Q_OBJECT
private slots:
    void startUpAndShutdown()
    {
        Site site;
        // Both log file names checked after the scope are stamped from this fixed time.
        FixedClock clock(QDateTime(QDate(2027, 3, 5), QTime(7, 4, 9)));
        Regional regional;
        regional.machineName = u"disp01"_s;
        {
            Gateway g(site.dir.path(), clock, regional);
            g.create();
            for (const char *sub : { "Tim", "Backups", "TempDownloads", "VXLXML", "VXLXML/BACKUPS", "VXLXML/BACKUPS/UIT" })
                QVERIFY2(QDir(site.dir.filePath(QString::fromLatin1(sub))).exists(), sub);
            QVERIFY(g.settings().RamActive);
            QCOMPARE(g.settings().ssl_key, u"vemrix"_s);
            QCOMPARE(Gateway::caption(), u"Ludor Korvan Tim koppeling - v1.0.0.1"_s);
            QCOMPARE(g.log().logDir(), site.dir.filePath(u"Tim"_s));
            // create alone reads the settings and makes the directories but leaves the out-queue
            // timer stopped; show starts it.
            QVERIFY(!g.ramQOutTimer().isActive());

            g.show();
            QVERIFY(g.ramQOutTimer().isActive() && g.ramQInTimer().isActive() && g.verbergenTimer().isActive());
            // The first out-queue tick is what opens the server. It is called directly so the test
            // does not wait for the timer's interval.
            g.RamQOutTimerTimer();
            QVERIFY(g.server().isListening());
            QCOMPARE(g.server().port(), site.port);

            // A host connects and is greeted.
            QTcpSocket host;
            host.connectToHost(QHostAddress::LocalHost, site.port);
            QByteArray banner;
            // The banner can arrive in pieces, so reads accumulate until the whole text is there;
            // it carries the machine name set on `regional`.
            QTRY_VERIFY((banner += host.readAll()) == "[CONNECT_2000 - disp01]");
            // Recorded as a received line, it ends up as the only line of the RAM-IN log file
            // checked below.
            g.log().addReceived(u"[RS2_CONN_REQ]"_s);

            // The change exists only in memory. The second Gateway below proves that shutdown
            // saved it.
            g.settings().RamGetalMax = u"7"_s; // a change made on the tabs, saved by the shutdown
            g.shutdown();
            QVERIFY(g.closing());
            QVERIFY(!g.ramQOutTimer().isActive() && !g.ramQInTimer().isActive());
            QVERIFY(!g.server().isListening());
            // Shutdown drops the connected host, and the socket sees the close once the event loop
            // runs.
            QTRY_COMPARE(host.state(), QAbstractSocket::UnconnectedState);
            // A tick after the confirmation changes nothing.
            g.RamQOutTimerTimer();
            QVERIFY(!g.server().isListening());
            // The save succeeds because the file has not changed on disk since it was read.
            QVERIFY(g.saveConfiguration());
        }
        QCOMPARE(site.statusTexts(),
                 QStringList({ u"Ludor Korvan TIM communicatie wordt opgestart"_s,
                               u"Ludor Korvan TIM server normaal ingeschakeld op poort %1"_s.arg(site.port),
                               u"Ludor Korvan TIM / RAMSERV koppeling actief"_s,
                               u"Ludor Korvan TIM/RAMSERV server normaal uitgeschakeld"_s,
                               u"TIM/RAMSERV communicatie wordt afgesloten"_s }));
        // Both files share one stamp from the fixed clock, and the file of received lines has the
        // RAM-IN prefix.
        QCOMPARE(site.logFiles(), QStringList({ u"05032707040939.TXT"_s, u"RAM-IN05032707040939.TXT"_s }));
        QFile log(site.dir.filePath(u"Tim/05032707040939.TXT"_s));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Lines are written with CRLF endings, and the last one is the server's stop.
        QVERIFY(log.readAll().endsWith("05-03 07:04:09 M-> Ludor Korvan TIM server normaal uitgeschakeld\r\n"));
        QFile received(site.dir.filePath(u"Tim/RAM-IN05032707040939.TXT"_s));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), QByteArray("[RS2_CONN_REQ]\r\n"));

        // The saved file holds the change and reads back.
        Gateway again(site.dir.path(), clock, regional);
        again.create();
        QCOMPARE(again.settings().RamGetalMax, u"7"_s);
        QCOMPARE(again.settings().xDatabaseType, u"SQLITE"_s);
#ifdef Q_OS_UNIX
        // On Unix, the saved file grants no read permission to group or others.
        QCOMPARE(QFile(site.dir.filePath(u"KorvanTim.xml"_s)).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
#endif
    }

    // The dispatcher's orders that the host did not answer before a shutdown (the rows taken,
    // and the order written to a host that then left) still wait in berichtenbox, in their old
    // place, and the next start sends them.
    void unsentOrdersWaitAgainAfterShutdown_data()
    {
        QTest::addColumn<bool>("shutdown");
        // The two rows end the gateway with and without its shutdown, and both must leave the
        // database as it was before the run.
        QTest::newRow("shutdown") << true;
        // The process ends without its shutdown, as a kill, a crash or a power cut ends it.
        QTest::newRow("no shutdown") << false;
    }
    void unsentOrdersWaitAgainAfterShutdown()
    {
        QFETCH(bool, shutdown);
        Site site;
        // The site already holds row 1, so this insert adds row 2; both are unprocessed
        // (bbo_verwerkt 0).
        site.rows(u"INSERT INTO berichtenbox (bbo_soort, bbo_bdr_id, bbo_wag_id, bbo_datum, bbo_verwerkt, bbo_pakket, bbo_actie)"
                  " VALUES (12, 1, 1, '2026-12-08 09:05:00', 0, 'Bel de centrale', 99)"_s);
        const QString waiting = u"SELECT bbo_id, bbo_verwerkt, bbo_datum FROM berichtenbox ORDER BY bbo_id"_s;
        const QStringList before = site.rows(waiting);
        QCOMPARE(before, QStringList({ u"1|0|2026-12-08 09:00:00"_s, u"2|0|2026-12-08 09:05:00"_s }));
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(9, 30, 0)));
        Regional regional;
        {
            Gateway g(site.dir.path(), clock, regional);
            g.create();
            g.show();
            g.RamQOutTimerTimer();
            QVERIFY(g.server().isListening());
            // The host takes its leave after the first order was written, before it answered, and
            // before the queue could send the other.
            QTcpSocket host;
            host.connectToHost(QHostAddress::LocalHost, site.port);
            // The driver lamp lights once the gateway has accepted the host.
            QTRY_VERIFY(g.link().driverLamp());
            // The first poll takes a row into the queue, and the tick writes it to the host, where
            // it waits for an answer as the one message in flight.
            g.UitgaandeBerichtenTimer();
            g.RamQOutTimerTimer();
            QCOMPARE(g.queue().inFlight().size(), 1);
            g.UitgaandeBerichtenTimer();
            // The queue now holds the second row and the position message, which has no row; the
            // message in flight is not counted in size().
            g.polling().sendPositionTest(u"356000000000012"_s); // a message of no row
            QCOMPARE(g.queue().size(), 2);
            // Taking and sending rows does not mark them, so the table is unchanged.
            QCOMPARE(site.rows(waiting), before);
            host.disconnectFromHost();
            QTRY_VERIFY(!g.link().driverLamp());
            g.RamQOutTimerTimer();
            // With the host gone, the tick puts the unanswered message back: the 2 waiting
            // messages plus 1 give 3.
            QCOMPARE(g.queue().size(), 3);

            if (shutdown) {
                // Only lines added by the shutdown are searched. mid(15) drops the stamp, and
                // "05-03 07:04:09 " is 15 characters.
                const qsizetype from = g.log().lines().size();
                g.shutdown();
                QStringList texts;
                for (qsizetype i = from; i < g.log().lines().size(); ++i)
                    texts << g.log().lines()[i].mid(15);
                QVERIFY2(texts.contains(u"M-> Bericht 1 is niet verzonden en wacht weer op verzending"_s), qPrintable(texts.join(u'\n')));
                QVERIFY(texts.contains(u"M-> Bericht 2 is niet verzonden en wacht weer op verzending"_s));
            }
        }
        // The check runs after the Gateway is destroyed, so both cases are judged on the state
        // left behind by the database and its files.
        checkOrdersAfterRestart(site, before);
    }

    void showPostsAgainAndHides()
    {
        Site site;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        int hides = 0;
        connect(&g, &Gateway::hideRequested, this, [&] { ++hides; });
        g.show();
        // Without Minimaliseren, a tick of the hide timer does not ask the window to hide.
        g.VerbergenTimer();
        QCOMPARE(hides, 0);
        g.settings().Minimaliseren = true;
        g.show();
        // With Minimaliseren set, show makes the hide timer single-shot, so one tick hides once
        // and the timer stops.
        QVERIFY(g.verbergenTimer().isSingleShot());
        g.VerbergenTimer();
        QCOMPARE(hides, 1);
        QVERIFY(!g.verbergenTimer().isActive());
        // Each call to show posts the start-up text, so two calls give two copies.
        QCOMPARE(site.statusTexts().count(u"Ludor Korvan TIM communicatie wordt opgestart"_s), 2);
    }

    void pollingInterval_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<int>("interval"); // 0: no longer ticks
        QTest::newRow("default") << 1.0 << 60000;
        QTest::newRow("five minutes") << 5.0 << 300000;
        // RGDMIN is in minutes and the interval in milliseconds; for example, 1.75 × 60000 =
        // 105000.
        QTest::newRow("fraction") << 1.75 << 105000;
        // 0.00001 × 60000 = 0.6 ms, whose whole part is 0, so polling stops as it does for zero.
        QTest::newRow("whole part of the milliseconds") << 0.00001 << 0;
        QTest::newRow("zero stops polling") << 0.0 << 0;
        QTest::newRow("negative stops polling") << -2.0 << 0;
    }
    void pollingInterval()
    {
        QFETCH(double, minutes);
        QFETCH(int, interval);
        Site site;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        // Before its first tick, the poll timer runs at 1000 ms whatever RGDMIN says.
        QCOMPARE(g.pollenTimer().interval(), 1000);
        QVERIFY(g.pollenTimer().isActive());
        g.settings().RGDMIN = minutes;
        // The tick reads RGDMIN and either resets the interval or stops the timer.
        g.PollenTimer();
        QCOMPARE(g.pollenTimer().isActive(), interval > 0);
        if (interval > 0)
            QCOMPARE(g.pollenTimer().interval(), interval);
    }

    // A shutdown whose log files cannot be written logs that and still saves the settings.
    void shutdownErrorSkipsTheRest()
    {
        Site site;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        // Pointing the log at a directory that does not exist makes the log file write fail during
        // shutdown.
        g.log().setLogDir(site.dir.filePath(u"missing"_s));
        g.shutdown();
        QVERIFY(g.log().lines().constLast().mid(15).startsWith(u"M-> Logbestand"_s));
        // Even with the log failing, the settings are still copied for saving.
        QVERIFY(g.settingsCopied());
    }

    // A stray "&" in the password: the settings before it are read, the operator's file is
    // kept beside under a stamped name before anything replaces it, the problem is logged and
    // posted, and with the notification address unread nothing is broadcast.
    void brokenConfigurationIsKept()
    {
        Site site(StrayAmpersand);
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        // The kept file is named after the clock's date and time, so a second broken start at
        // another moment does not overwrite it.
        const QString kept = site.dir.filePath(u"KorvanTim.onleesbaar-20261208-204816.xml"_s);
        {
            Gateway g(site.dir.path(), clock, regional);
            g.create();
            // Settings before the fault are read, while the password and everything after it keep
            // their defaults or stay empty.
            QCOMPARE(g.settings().xDatabaseType, u"SQLITE"_s);
            QCOMPARE(g.settings().RamPoort, QString::number(site.port));
            QCOMPARE(g.settings().xPaswoordSQL, QString());
            QVERIFY(!g.settings().RamActive);
            QCOMPARE(g.settings().NotifyAddress, QString());
            // The kept copy holds the operator's bytes exactly as they were.
            QCOMPARE(contents(kept), site.config);

            const QString text = u"Configuratiebestand %1 is onleesbaar op regel 8, kolom 31 (%2): de instellingen tot daar zijn "
                                 u"gelezen, de rest heeft de standaardwaarde; het origineel is bewaard als "
                                 u"KorvanTim.onleesbaar-20261208-204816.xml; netwerkmeldingen staan uit tot het adres is ingesteld "
                                 u"of de gateway opnieuw start"_s
                                     .arg(QDir::toNativeSeparators(site.dir.filePath(u"KorvanTim.xml"_s)), u"..."_s);
            // The text in parentheses is the XML reader's own message, which the test does not
            // fix. Only the parts before "(" and after ")" are compared.
            QCOMPARE(g.configProblem().section(u'(', 0, 0), text.section(u'(', 0, 0));
            QVERIFY(g.configProblem().endsWith(text.section(u')', 1)));
            // The problem is the first line of the log; mid(15) strips its stamp.
            QCOMPARE(g.log().lines().constFirst().mid(15), u"M-> "_s + g.configProblem());
            QCOMPARE(site.statusTexts(), QStringList { u"Configuratiebestand KorvanTim.xml onleesbaar (regel 8, kolom 31), zie het logboek"_s });

            const qsizetype lines = g.log().lines().size();
            // With no address set, the send reports success but logs nothing and reaches no one.
            QVERIFY(g.udp().SendUDPKorvan(922, u"DISP01"_s, u"0"_s, u"x"_s, clock.now()));
            QCOMPARE(g.log().lines().size(), lines);

            g.shutdown();
            QVERIFY(g.saveConfiguration());
        }
        // The new file is whole and the kept one unchanged. The run's silence was not saved: the
        // file has no address, as the operator's had none, and the next start has the default.
        QCOMPARE(contents(kept), site.config);
        // The empty address of this run is not written, so the saved file has no
        // NotifyAddress_Text element at all.
        QVERIFY(!contents(site.dir.filePath(u"KorvanTim.xml"_s)).contains("NotifyAddress_Text"));
        Gateway again(site.dir.path(), clock, regional);
        again.create();
        QCOMPARE(again.configProblem(), QString());
        QCOMPARE(again.settings().RamPoort, QString::number(site.port));
        // A fresh start without the element gets the default address from Settings.
        QCOMPARE(again.settings().NotifyAddress, Settings().NotifyAddress);
    }

    // An edit made to KorvanTim.xml while the gateway runs survives its stop, with one line; a
    // run that changed nothing does not write the file at all.
    void editsAreNeverUndone()
    {
        Site site;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        const QString path = site.dir.filePath(u"KorvanTim.xml"_s);
        {
            Gateway g(site.dir.path(), clock, regional);
            g.create();
            // The change is held in memory only, while the file on disk is edited behind the
            // gateway's back.
            g.settings().RamGetalMax = u"7"_s;
            QByteArray edited = site.config;
            edited.replace("</Hoofdscherm>", "  <RamGetalMax_Text>9</RamGetalMax_Text>\r\n  </Hoofdscherm>");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edited) == edited.size());
            file.close();
            g.copySettings();
            // Because the file changed after it was read, the save refuses, leaves the edit in
            // place and logs why.
            QVERIFY(!g.saveConfiguration());
            QCOMPARE(contents(path), edited);
            QCOMPARE(g.log().lines().last().mid(15), u"M-> Instellingen niet opgeslagen: "_s + QDir::toNativeSeparators(path)
                                                          + u" is veranderd sinds het gelezen werd en blijft zoals het nu is"_s);
        }
        {
            Gateway g(site.dir.path(), clock, regional);
            g.create();
            // The next start reads the external edit.
            QCOMPARE(g.settings().RamGetalMax, u"9"_s);
            g.copySettings();
            // This save rewrites the file with every setting; ESTLIJST_Lines is missing from the
            // site's file and present afterwards.
            QVERIFY(g.saveConfiguration()); // completed with every setting
            const QByteArray whole = contents(path);
            QVERIFY(whole.contains("<ESTLIJST_Lines>"));
            const QDateTime old(QDate(2026, 1, 2), QTime(3, 4, 5));
            QFile file(path);
            // The file's time is set back so that the third run shows whether an unchanged save
            // touches the file.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        g.copySettings();
        QVERIFY(g.saveConfiguration());
        // A save with nothing changed writes nothing, so the modification time stays where it was
        // set.
        QCOMPARE(QFileInfo(path).lastModified(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    }

    // A reload takes the file's settings as typed into the window, and its own stop does not
    // write them back over the file; a file with a fault changes nothing.
    void reloadTakesTheFile()
    {
        Site site;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        const QString path = site.dir.filePath(u"KorvanTim.xml"_s);
        const auto write = [&](const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QByteArray edited = site.config;
        edited.replace("</Hoofdscherm>", "  <RamGetalMax_Text>9</RamGetalMax_Text>\r\n  </Hoofdscherm>");
        QVERIFY(write(edited));
        // A reload replaces the in-memory setting with the file's value, 9.
        g.reloadConfiguration();
        QCOMPARE(g.settings().RamGetalMax, u"9"_s);
        QCOMPARE(g.log().lines().last().mid(15), u"M-> Configuratiebestand "_s + QDir::toNativeSeparators(path) + u" opnieuw gelezen"_s);

        QByteArray broken = edited;
        // The mismatched closing tag makes the file unreadable, so the reload keeps 9 and logs the
        // line and column.
        broken.replace("<RamGetalMax_Text>9", "<RamGetalMax_Text>3</Kapot>");
        QVERIFY(write(broken));
        g.reloadConfiguration();
        QCOMPARE(g.settings().RamGetalMax, u"9"_s);
        QVERIFY2(g.log().lines().last().contains(u" niet opnieuw gelezen (regel "_s), qPrintable(g.log().lines().last()));
        QVERIFY(g.log().lines().last().endsWith(u"): de instellingen blijven zoals ze waren"_s));
        QVERIFY(write(edited));
        // The good file is restored and reloaded, so the shutdown saves a file that still holds 9.
        g.reloadConfiguration();

        g.shutdown();
        QVERIFY(g.saveConfiguration());
        QVERIFY(contents(path).contains("<RamGetalMax_Text>9</RamGetalMax_Text>"));
    }

    // A first start without KorvanTim.xml sends no notification to the whole network, and the
    // file it writes keeps it so until the operator sets an address.
    void unconfiguredTellsNobody()
    {
        // An empty temporary directory has no KorvanTim.xml, so the gateway starts on defaults
        // with no notification address.
        QTemporaryDir dir;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        {
            Gateway g(dir.path(), clock, regional);
            g.create();
            QCOMPARE(g.settings().NotifyAddress, QString());
            QVERIFY(g.log().lines().join(u'\n').contains(u"M-> Geen configuratiebestand "_s));
            g.shutdown();
            QVERIFY(g.saveConfiguration());
        }
        Gateway g(dir.path(), clock, regional);
        g.create();
        QCOMPARE(g.settings().NotifyAddress, QString());
        // The second start finds the file written by the first, so the missing-file line is gone
        // while the address stays empty.
        QVERIFY(!g.log().lines().join(u'\n').contains(u"M-> Geen configuratiebestand "_s));
    }

    // A save that fails is not lost silently: the log says where and why.
    void failedSaveIsLogged()
    {
        Site site;
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        const QString path = site.dir.filePath(u"KorvanTim.xml"_s);
        // Making the file read-only makes the save fail.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        g.copySettings();
        QVERIFY(!g.saveConfiguration());
        QCOMPARE(g.log().lines().last().mid(15),
                 u"M-> Instellingen niet opgeslagen in "_s + QDir::toNativeSeparators(path) + u": het bestand is alleen-lezen"_s);
        // The failed save leaves the file byte for byte as it was.
        QCOMPARE(contents(path), site.config);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // A configuration that cannot be read at all is reported and never replaced.
    void unreadableConfigurationIsLeftAlone()
    {
        QTemporaryDir dir;
        // A directory named like the configuration file cannot be read as one, so create reports
        // the problem.
        QVERIFY(QDir(dir.path()).mkdir(u"KorvanTim.xml"_s));
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)));
        Regional regional;
        Gateway g(dir.path(), clock, regional);
        g.create();
        QVERIFY(g.configProblem().contains(u"kan niet worden gelezen"_s));
        QVERIFY(g.log().lines().constFirst().contains(u"M-> Configuratiebestand"_s));
        g.copySettings();
        QVERIFY(!g.saveConfiguration());
        // The save is refused, and the directory is still there.
        QVERIFY(QFileInfo(dir.filePath(u"KorvanTim.xml"_s)).isDir());
    }

    void headlessProgram()
    {
        // These tests need askToStop, which CanAskToStop reports as unavailable on some platforms.
        if (!CanAskToStop)
            QSKIP(NoAskToStop);
        Site site;
        QProcess gateway;
        gateway.setProgram(QStringLiteral(KORVAN_PROGRAM));
        gateway.setArguments({ u"--headless"_s, u"--dir"_s, site.dir.path() });
        // Merged channels let the log lines printed on either stream be searched in one buffer.
        gateway.setProcessChannelMode(QProcess::MergedChannels);
        gateway.start();
        QVERIFY(gateway.waitForStarted());

        QTcpSocket host;
        QByteArray received;
        connect(&host, &QTcpSocket::readyRead, this, [&] { received += host.readAll(); });
        // The connect attempt is repeated on each poll while the socket is unconnected, because
        // the program may not be listening yet; the wait is up to 15 s.
        QVERIFY(QTest::qWaitFor([&] {
            if (host.state() == QAbstractSocket::UnconnectedState)
                host.connectToHost(QHostAddress::LocalHost, site.port);
            return received.startsWith("[CONNECT_2000 - ");
        }, 15000));
        received.clear();
        host.write("[RS2_CONN_REQ]\r\n");
        // The host's request is answered with the connect reply.
        QTRY_COMPARE(received, QByteArray("[RS2_CONN]"));
        // A reload (a logrotate habit) reads the file and goes on.
        QByteArray output;
        askToReload(gateway);
        // Output is gathered until the reload's line appears, then checked for the success
        // wording.
        QVERIFY(QTest::qWaitFor([&] { return (output += gateway.readAll()).contains("Configuratiebestand "); }, 10000));
        QVERIFY2(output.contains(" opnieuw gelezen\n"), output.constData());
        QCOMPARE(gateway.state(), QProcess::Running);

        // askToStop must end the program normally with exit code 0, after the same shutdown as
        // in-process.
        askToStop(gateway);
        QVERIFY(gateway.waitForFinished(15000));
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(output + gateway.readAll());
        QVERIFY2(out.contains(u"M-> RS2 Host verbinding -> 127.0.0.1"_s), qPrintable(out));
        QVERIFY(out.contains(u"M-> Ludor Korvan TIM server normaal uitgeschakeld"_s));
        QCOMPARE(site.statusTexts().constLast(), u"TIM/RAMSERV communicatie wordt afgesloten"_s);
        // The two log files match those of the in-process start and shutdown.
        QCOMPARE(site.logFiles().size(), 2);
        // The stop completed the saved file with every setting.
        QVERIFY(contents(site.dir.filePath(u"KorvanTim.xml"_s)).contains("<ESTLIJST_Lines>"));
    }

    // Headless, a configuration problem is also said on standard error.
    void headlessSaysConfigurationProblem()
    {
        if (!CanAskToStop)
            QSKIP(NoAskToStop);
        Site site(StrayAmpersand);
        QProcess gateway;
        gateway.start(QStringLiteral(KORVAN_PROGRAM), { u"--headless"_s, u"--dir"_s, site.dir.path() });
        QVERIFY(gateway.waitForStarted());
        QByteArray err;
        QVERIFY(QTest::qWaitFor([&] { return (err += gateway.readAllStandardError()).contains("\n"); }, 15000));
        // The first line on standard error carries the "korvantim: " prefix before the problem
        // text.
        QVERIFY2(err.startsWith("korvantim: Configuratiebestand "), err.constData());
        askToStop(gateway);
        QVERIFY(gateway.waitForFinished(15000));
        QCOMPARE(gateway.exitCode(), 0);
        QVERIFY(gateway.readAllStandardOutput().contains("M-> Configuratiebestand "));
    }

    void withoutDisplayItSaysHow()
    {
#ifdef Q_OS_WIN
        // The Windows build is skipped, since its display variables cannot be removed in this way.
        QSKIP("Windows always has its desktop");
#endif
        QProcess gateway;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three variables are removed so that the program finds no display, Wayland or
        // platform choice.
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.remove(u"QT_QPA_PLATFORM"_s);
        gateway.setProcessEnvironment(env);
        QTemporaryDir dir;
        gateway.start(QStringLiteral(KORVAN_PROGRAM), { u"--dir"_s, dir.path() });
        QVERIFY(gateway.waitForFinished(15000));
        // Without --headless and without a display, the program exits with an error and names the
        // option on standard error.
        QVERIFY(gateway.exitCode() != 0);
        QVERIFY(gateway.readAllStandardError().contains("--headless"));
    }

    // The gateway is killed (SIGKILL) while the host has a ride order and has not answered it:
    // the row still waits, the log on disk holds the lines up to the last second, and the next
    // start keeps that log and sends the order again, which the host's answer then marks.
    void killedWhileAnOrderAwaitsItsReply()
    {
        if (!CanAskToStop)
            QSKIP(NoAskToStop);
        Site site;
        const QString waiting = u"SELECT bbo_id, bbo_verwerkt FROM berichtenbox ORDER BY bbo_id"_s;
        QCOMPARE(site.rows(waiting), QStringList { u"1|0"_s });
        // This is the live log file of the View list, the file that a killed run leaves behind.
        const QString live = site.dir.filePath(u"Tim/"_s + Log::liveFileName(Log::List::View));
        QProcess gateway;
        QTcpSocket host;
        QByteArray received;
        connect(&host, &QTcpSocket::readyRead, this, [&] { received += host.readAll(); });
        // Each run starts the program, connects with retries, sends the connect request and waits
        // for the ride order of row 1 to arrive.
        const auto startAndConnect = [&] {
            gateway.start(QStringLiteral(KORVAN_PROGRAM), { u"--headless"_s, u"--dir"_s, site.dir.path() });
            received.clear();
            const bool connected = gateway.waitForStarted() && QTest::qWaitFor([&] {
                if (host.state() == QAbstractSocket::UnconnectedState)
                    host.connectToHost(QHostAddress::LocalHost, site.port);
                return received.startsWith("[CONNECT_2000 - ");
            }, 15000);
            host.write("[RS2_CONN_REQ]\r\n");
            // The poller takes the row within 5 seconds, the queue sends it within 1 more.
            return connected && QTest::qWaitFor([&] { return received.contains("[RS2_GR2,0012,0001"); }, 15000);
        };
        QVERIFY(startAndConnect());
        // The kill waits until the sent order is in the log on disk, so the kept log must contain
        // it.
        QVERIFY(QTest::qWaitFor([&] { return contents(live).contains("--> [RS2_GR2,0012,0001"); }, 5000));
        // SIGKILL gives the program no shutdown, so the row stays unprocessed and the live log is
        // left as it was.
        gateway.kill();
        QVERIFY(gateway.waitForFinished(15000));
        QCOMPARE(gateway.exitStatus(), QProcess::CrashExit);
        QCOMPARE(site.rows(waiting), QStringList { u"1|0"_s });
        const QByteArray lastRun = contents(live);
        QVERIFY(lastRun.contains("M-> RS2 Host verbinding -> 127.0.0.1\r\n"));
        // The socket is reset to unconnected, so the retry loop in startAndConnect connects again.
        host.abort();

        QVERIFY(startAndConnect());
        // The host's acknowledgement of the resent order marks row 1 processed.
        host.write("[RS2_GR2_ADAP_TACK,0012,0001]\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(site.rows(waiting), QStringList { u"1|1"_s }, 10000);
        askToStop(gateway);
        QVERIFY(gateway.waitForFinished(15000));
        QCOMPARE(gateway.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(gateway.readAllStandardOutput());
        // The second start keeps the killed run's live log under a numbered name. Its content must
        // equal lastRun, and after a normal stop no live file remains.
        const QRegularExpression keptLine(u"M-> Logbestand van een run die niet normaal is afgesloten bewaard als (\\d+\\.TXT)"_s);
        const QRegularExpressionMatch kept = keptLine.match(out);
        QVERIFY2(kept.hasMatch(), qPrintable(out));
        QCOMPARE(contents(site.dir.filePath(u"Tim/"_s + kept.captured(1))), lastRun);
        QVERIFY(!QFile::exists(live));
    }

private:
    // The next start sends both orders, oldest first, to a host that says who it is, and marks
    // them processed once the host answers.
    void checkOrdersAfterRestart(Site &site, const QStringList &before)
    {
        const QString waiting = u"SELECT bbo_id, bbo_verwerkt, bbo_datum FROM berichtenbox ORDER BY bbo_id"_s;
        QCOMPARE(site.rows(waiting), before);
        // The clock is one minute after the first run, so the restart is a new run on the same
        // database.
        FixedClock clock(QDateTime(QDate(2026, 12, 8), QTime(9, 31, 0)));
        Regional regional;
        Gateway g(site.dir.path(), clock, regional);
        g.create();
        g.show();
        g.RamQOutTimerTimer();
        QTcpSocket host;
        QByteArray received;
        connect(&host, &QTcpSocket::readyRead, this, [&] { received += host.readAll(); });
        host.connectToHost(QHostAddress::LocalHost, site.port);
        QTRY_VERIFY(received.startsWith("[CONNECT_"));
        // Orders are sent only after the host's connect request has been answered.
        host.write("[RS2_CONN_REQ]");
        QTRY_VERIFY(received.endsWith("[RS2_CONN]"));
        // Each round takes one waiting message into the queue and sends it.
        for (int i = 0; i < 2; ++i) {
            g.UitgaandeBerichtenTimer();
            g.RamQOutTimerTimer();
        }
        QTRY_VERIFY(received.contains("[RS2_VRY,356000000000012,"));
        // The order must come after the connect banner (index above 0) and before the VRY message,
        // so the oldest row goes first.
        QVERIFY(received.indexOf("[RS2_GR2,0012,0001") > 0);
        QVERIFY(received.indexOf("[RS2_GR2,0012,0001") < received.indexOf("[RS2_VRY,"));
        // Sending alone does not mark the rows.
        QCOMPARE(site.rows(waiting), before);
        // Processed once the host answers them.
        host.write("[RS2_GR2_ADAP_TACK,0012,0001]\r\n[RS2_VRY_ACK]\r\n");
        // The filter "|1|" counts the rows whose bbo_verwerkt became 1, and both answers must mark
        // their rows.
        QTRY_COMPARE(site.rows(waiting).filter(u"|1|"_s).size(), 2);
        g.shutdown();
    }
};

// The tests run without a GUI application, as the headless gateway does.
QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
