/*
 * Tests the gateway's log: the stamps it puts on lines and on file names, the view and received
 * lists a Log keeps, and the files those lists are written to. Each test builds a Log on a
 * FixedClock, so every stamp is known in advance. Where files matter, setLogDir points the Log at
 * a QTemporaryDir. Lines enter through Logger or addReceived and leave through checkpoint, the
 * ceiling, writeShutdownFiles or the live files, and the tests read the directory back byte for
 * byte. The last tests cover how the retention setting is read and how removeOldFiles deletes
 * files by age.
 */
#include "log/log.h"
#include "log/retention.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestLog : public QObject
{
    Q_OBJECT

    static QDateTime at(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

    // Names come back sorted by QDir::Name, so list comparisons follow byte order: "RAM-IN…" sorts
    // before "RAM0…" because '-' comes before '0'.
    static QStringList files(const QString &dir, const QString &pattern)
    {
        return QDir(dir).entryList({ pattern }, QDir::Files, QDir::Name);
    }

    // A missing or unreadable file reads as "<missing>". That text matches no expected content,
    // not even an empty file's zero bytes, so a file that was never written fails the comparison.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }

private slots:
    // The stamp is day-month, then hours, minutes and seconds joined by the given separator, all
    // zero-padded. Only the separator string's first character is passed to lineStamp.
    void lineStamp_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("evening") << at(2026, 12, 8, 20, 48, 16) << ":" << "08-12 20:48:16";
        QTest::newRow("morning, dot separator") << at(2027, 3, 5, 7, 4, 9) << "." << "05-03 07.04.09";
        QTest::newRow("midnight") << at(2026, 1, 1, 0, 0, 0) << ":" << "01-01 00:00:00";
    }
    void lineStamp()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, separator);
        QFETCH(QString, stamp);
        QCOMPARE(::lineStamp(time, separator[0]), stamp);
    }

    // The rows expect day, month, two-digit year, hour, minute and second, two digits each, then
    // the month and the second again without padding. So 8 December 2026 20:48:06 gives
    // 081226204806 followed by 12 and 6, 15 characters in all. At 20:48:16 the tail is 1216,
    // making 16 characters.
    void fileStamp_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("15 characters") << at(2026, 12, 8, 20, 48, 6) << "081226204806126";
        QTest::newRow("16 characters") << at(2026, 12, 8, 20, 48, 16) << "0812262048161216";
        QTest::newRow("14 characters") << at(2027, 3, 5, 7, 4, 9) << "05032707040939";
        QTest::newRow("seconds zero") << at(2027, 3, 5, 7, 4, 0) << "05032707040030";
    }
    void fileStamp()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, stamp);
        QCOMPARE(::fileStamp(time), stamp);
    }

    // Each Logger call stamps only its first line; the pieces after a CR LF or a bare LF follow
    // unstamped. linesAdded fires once per call, three times here, however many lines a call
    // produces. Advancing the clock by 1000 ms moves the third call's stamp to :17.
    void loggerStampsAndSplitsLines()
    {
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        QSignalSpy added(&log, &Log::linesAdded);
        QVERIFY(log.Logger(QStringLiteral("M-> een")));
        QVERIFY(log.Logger(QStringLiteral("twee\r\ndrie\nvier")));
        clock.advance(1000);
        log.Logger(QStringLiteral("vijf"));
        QCOMPARE(log.lines(), QStringList({ "08-12 20:48:16 M-> een", "08-12 20:48:16 twee", "drie", "vier",
                                            "08-12 20:48:17 vijf" }));
        QCOMPARE(added.size(), 3);
    }

    // The threshold is "more than": 400 lines stay, 401 are written and emptied.
    void checkpointThreshold()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 6));
        Regional regional;
        Log log(clock, regional);
        // The directory exists, so every write here can succeed and the threshold alone decides
        // whether a file appears.
        log.setLogDir(dir.path());
        for (int i = 0; i < 400; ++i)
            log.Logger(QString::number(i));
        log.checkpoint(Log::List::View, 400, QStringLiteral("TIM"));
        QCOMPARE(log.lines().size(), 400);
        QVERIFY(files(dir.path(), QStringLiteral("*")).isEmpty());

        log.Logger(QStringLiteral("401"));
        log.checkpoint(Log::List::View, 400, QStringLiteral("TIM"));
        QVERIFY(log.lines().isEmpty());
        // The file name is the prefix, the file stamp of the clock and ".TXT": "TIM" plus
        // 081226204806126.
        QCOMPARE(files(dir.path(), QStringLiteral("*")), QStringList { "TIM081226204806126.TXT" });
        const QByteArray bytes = read(dir.filePath(QStringLiteral("TIM081226204806126.TXT")));
        // Each of the 401 lines ends in CR LF, in the order they were appended, the first stamped
        // at :06 like every other line here.
        QCOMPARE(bytes.count("\r\n"), 401);
        QVERIFY(bytes.startsWith("08-12 20:48:06 0\r\n08-12 20:48:06 1\r\n"));
        QVERIFY(bytes.endsWith("08-12 20:48:06 401\r\n"));
    }

    void filesAreSingleByteWithCrLfAndNoBom()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        log.setLogDir(dir.path());
        // é must become the single byte 0xE9 and € the byte 0x80, the Windows-1252 encoding. No
        // byte-order mark comes before the first line.
        log.addReceived(QStringLiteral("caf\u00e9 \u20ac"));
        log.addReceived(QStringLiteral("[RS2_CONN_REQ]"));
        // Threshold 1 with two received lines is past it, so the received list is written under
        // "RAM-IN" and then emptied.
        log.checkpoint(Log::List::Received, 1, QStringLiteral("RAM-IN"));
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM-IN0812262048161216.TXT"))),
                 QByteArray("caf\xE9 \x80\r\n[RS2_CONN_REQ]\r\n"));
        QVERIFY(log.received().isEmpty());
    }

    // A file that cannot be written raises before the list is emptied, so no line is lost.
    // An outage of the log directory is reported once when it starts and once when it ends,
    // with the attempts between; no line is lost, and attempts come at most once a second.
    void outageReportedOnceAndNothingLost()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        // This directory does not exist, so every write fails until the test creates it further
        // down.
        log.setLogDir(dir.filePath(QStringLiteral("missing")));
        for (int i = 0; i < 3; ++i)
            log.Logger(QString::number(i));
        QVERIFY_THROWS_EXCEPTION(KorvanError, log.checkpoint(Log::List::View, 1, QStringLiteral("TIM")));
        QCOMPARE(log.lines().size(), 3);
        // Later failures are counted, not thrown; within the same second they are not tried.
        log.checkpoint(Log::List::View, 1, QStringLiteral("TIM"));
        // Tries at :17, :18 and :19. Together with the throwing attempt at :16, these are the four
        // failed attempts the recovery line counts later.
        for (int i = 0; i < 3; ++i) {
            clock.advance(1000);
            log.checkpoint(Log::List::View, 1, QStringLiteral("TIM"));
        }
        QCOMPARE(log.lines().size(), 3);
        // The shutdown write fails as well during the outage, and it throws rather than being
        // counted silently.
        QVERIFY_THROWS_EXCEPTION(KorvanError, log.writeShutdownFiles());

        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("missing")));
        // Still at :19, a second that was already tried, so this call writes nothing. The write
        // comes at :20, which is why the file is stamped 1220 and the recovery line reads
        // 20:48:20.
        log.checkpoint(Log::List::View, 1, QStringLiteral("TIM"));
        clock.advance(1000);
        log.checkpoint(Log::List::View, 1, QStringLiteral("TIM"));
        // After the write the list holds only the recovery line. The three old lines went to the
        // file with their original :16 stamps.
        QCOMPARE(log.lines(), QStringList { "08-12 20:48:20 M-> Logbestanden worden weer geschreven in "
                                            + dir.filePath(QStringLiteral("missing")) + ", na 4 mislukte pogingen" });
        QCOMPARE(read(dir.filePath(QStringLiteral("missing/TIM0812262048201220.TXT"))),
                 QByteArray("08-12 20:48:16 0\r\n08-12 20:48:16 1\r\n08-12 20:48:16 2\r\n"));
    }

    // Two checkpoints in one second write one file name: the second appends to it.
    void sameSecondAppendsToTheFile()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        log.setLogDir(dir.path());
        log.Logger(QStringLiteral("first"));
        log.Logger(QStringLiteral("first"));
        // Two lines against threshold 1 are written. Both checkpoints fall in 20:48:16, so the
        // second one finds the same name and adds after the first two lines.
        log.checkpoint(Log::List::View, 1, QStringLiteral("RAM"));
        log.Logger(QStringLiteral("second"));
        log.Logger(QStringLiteral("second"));
        log.checkpoint(Log::List::View, 1, QStringLiteral("RAM"));
        QCOMPARE(files(dir.path(), QStringLiteral("*")), QStringList { "RAM0812262048161216.TXT" });
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM0812262048161216.TXT"))),
                 QByteArray("08-12 20:48:16 first\r\n08-12 20:48:16 first\r\n08-12 20:48:16 second\r\n08-12 20:48:16 second\r\n"));
    }

    // A list past its ceiling goes to its file at the append that passes it: the log to "RAM",
    // the received list to "RAM-IN".
    void ceiling()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        log.setLogDir(dir.path());
        // Exactly Ceiling appends to each list leave both lists full and nothing on disk.
        for (int i = 0; i < Log::Ceiling; ++i) {
            log.Logger(QStringLiteral("x"));
            log.addReceived(QStringLiteral("[RS2_CONN_TEST]"));
        }
        QCOMPARE(log.lines().size(), Log::Ceiling);
        QCOMPARE(log.received().size(), Log::Ceiling);
        QVERIFY(files(dir.path(), QStringLiteral("*")).isEmpty());
        // The next append to each list passes its ceiling and writes that list at once, this line
        // included. That is why each file holds Ceiling + 1 lines and both lists are empty.
        log.Logger(QStringLiteral("x"));
        log.addReceived(QStringLiteral("[RS2_CONN_TEST]"));
        QVERIFY(log.lines().isEmpty());
        QVERIFY(log.received().isEmpty());
        // "RAM-IN…" sorts before "RAM0…" because '-' comes before '0'.
        QCOMPARE(files(dir.path(), QStringLiteral("*")), QStringList({ "RAM-IN0812262048161216.TXT", "RAM0812262048161216.TXT" }));
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM-IN0812262048161216.TXT"))).count("\r\n"), Log::Ceiling + 1);
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM0812262048161216.TXT"))).count("\r\n"), Log::Ceiling + 1);
    }

    // While nothing can be written the lists keep growing up to the hard bound; past it the
    // oldest give way to one line that counts them, and the window is told to show the list anew.
    void hardBound()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        // A missing directory: no append can ever write, so only the hard bound keeps the lists in
        // check.
        log.setLogDir(dir.filePath(QStringLiteral("missing")));
        int resets = 0;
        int failures = 0;
        connect(&log, &Log::viewReset, [&] { ++resets; });
        connect(&log, &Log::linesAdded, [&](const QStringList &lines) {
            // Counts failure notices among all added lines. Exactly one such notice over the whole
            // outage shows the failure is not repeated on each append.
            failures += int(lines.filter(QStringLiteral("M-> Logbestand")).size());
        });
        for (int i = 0; i < 2 * Log::HardBound; ++i)
            log.Logger(QString::number(i));
        QVERIFY(log.lines().size() <= Log::HardBound);
        QVERIFY(resets > 0);
        // One failure line for the whole outage, and the newest line kept.
        QCOMPARE(failures, 1);
        QVERIFY(log.lines().constFirst().contains(QStringLiteral("oudste regels weggelaten")));
        QCOMPARE(log.lines().constLast(), QStringLiteral("08-12 20:48:16 ") + QString::number(2 * Log::HardBound - 1));
        // The count says how many went: the lines shown, the count and the failure line add up.
        const qsizetype dropped = log.lines().constFirst().section(u' ', 3, 3).toLongLong();
        // Appended were 2 × HardBound lines plus the one failure line. The lines dropped plus the
        // lines still kept, less the count line itself, must add up to that.
        QCOMPARE(dropped + log.lines().size() - 1, qsizetype(2 * Log::HardBound) + 1);

        // Few entries of much text are bounded by their characters.
        const QString chunk(1024 * 1024, u'x');
        for (int i = 0; i < 40; ++i)
            log.addReceived(chunk);
        qsizetype characters = 0;
        for (const QString &r : log.received())
            characters += r.size();
        QVERIFY(characters <= Log::HardBoundCharacters);
        QVERIFY(log.received().constFirst().contains(QStringLiteral("oudste regels weggelaten")));
        QCOMPARE(log.received().constLast(), chunk);
    }

    void shutdownWritesBothListsWithoutEmptying()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2027, 3, 5, 7, 4, 9));
        Regional regional;
        Log log(clock, regional);
        log.setLogDir(dir.path());
        log.Logger(QStringLiteral("M-> Ludor Korvan TIM server normaal uitgeschakeld"));
        // Unlike checkpoint, the shutdown writes without emptying the lists. The view file gets no
        // prefix and the received file gets "RAM-IN", both stamped 05032707040939 for 5 March 2027
        // 07:04:09.
        log.writeShutdownFiles();
        QCOMPARE(files(dir.path(), QStringLiteral("*")),
                 QStringList({ "05032707040939.TXT", "RAM-IN05032707040939.TXT" }));
        QCOMPARE(read(dir.filePath(QStringLiteral("05032707040939.TXT"))),
                 QByteArray("05-03 07:04:09 M-> Ludor Korvan TIM server normaal uitgeschakeld\r\n"));
        // An empty received list still gives a file, of zero bytes.
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM-IN05032707040939.TXT"))), QByteArray());
        QCOMPARE(log.lines().size(), 1);
    }

    void resetToHoldsOnlyTheText()
    {
        FixedClock clock(at(2026, 12, 8, 20, 48, 16));
        Regional regional;
        Log log(clock, regional);
        log.Logger(QStringLiteral("old"));
        // resetTo replaces the whole list with unstamped text. A final CR LF is dropped, a lone
        // final CR is kept, and a CR LF inside the text splits it into lines.
        log.resetTo(QStringLiteral("[RS2_RST,1]\r\n"));
        QCOMPARE(log.lines(), QStringList { "[RS2_RST,1]" });
        log.resetTo(QStringLiteral("[RS2_RST,1]\r"));
        QCOMPARE(log.lines(), QStringList { "[RS2_RST,1]\r" });
        log.resetTo(QStringLiteral("[RS2_RST,a\r\nb]"));
        QCOMPARE(log.lines(), QStringList({ "[RS2_RST,a", "b]" }));
    }

    // With live files on, each list reaches its live file: within a second by the timer, and
    // anew after a checkpoint, a reset or a trim; the shutdown leaves only the stamped files.
    void liveFilesFollowTheLists()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 6));
        Regional regional;
        Log log(clock, regional);
        log.setLogDir(dir.path());
        // The live files take fixed names from liveFileName, one per list, inside the log
        // directory.
        const QString view = dir.filePath(Log::liveFileName(Log::List::View));
        const QString received = dir.filePath(Log::liveFileName(Log::List::Received));
        log.Logger(QStringLiteral("before"));
        // Starting the live files writes what the list already holds, so "before" appears too.
        // Later lines reach the file by a timer, which QTRY_COMPARE waits for.
        log.startLiveFiles();
        log.Logger(QStringLiteral("a\r\nb"));
        log.addReceived(QStringLiteral("[RS2_CONN_TEST]\r\n"));
        QTRY_COMPARE(read(view), QByteArray("08-12 20:48:06 before\r\n08-12 20:48:06 a\r\nb\r\n"));
        // A received text keeps its own CR LF and gets the file's line end after it, giving two CR
        // LF pairs. Logger, by contrast, split "a\r\nb" into two lines.
        QCOMPARE(read(received), QByteArray("[RS2_CONN_TEST]\r\n\r\n"));

        log.Logger(QStringLiteral("c"));
        // flushLive writes at once instead of waiting for the timer.
        log.flushLive();
        QCOMPARE(read(view), QByteArray("08-12 20:48:06 before\r\n08-12 20:48:06 a\r\nb\r\n08-12 20:48:06 c\r\n"));
        // Threshold 0 writes any non-empty list. The four lines go to the RAM file, and the live
        // view file is emptied to zero bytes.
        log.checkpoint(Log::List::View, 0, QStringLiteral("RAM"));
        QCOMPARE(read(view), QByteArray());
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM081226204806126.TXT"))).count("\r\n"), 4);
        log.resetTo(QStringLiteral("[RS2_RST,x]"));
        log.flushLive();
        QCOMPARE(read(view), QByteArray("[RS2_RST,x]\r\n"));

        // The shutdown writes the stamped view and received files and removes both live files. The
        // RAM file on disk is the checkpoint's.
        log.writeShutdownFiles();
        QVERIFY(!QFile::exists(view) && !QFile::exists(received));
        QCOMPARE(files(dir.path(), QStringLiteral("*")),
                 QStringList({ "081226204806126.TXT", "RAM-IN081226204806126.TXT", "RAM081226204806126.TXT" }));
    }

    // Live files a killed run left behind are kept under the names its shutdown would have
    // given them, stamped with their last change, beside a file of the same name.
    void liveFilesOfAKilledRunAreKept()
    {
        QTemporaryDir dir;
        FixedClock clock(at(2026, 12, 8, 20, 48, 6));
        Regional regional;
        const QDateTime killed = at(2026, 12, 7, 23, 59, 58);
        // Writes a file and then sets its modification time to the moment of the kill. Flushing
        // first keeps a later write at close from moving that time.
        const auto leave = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.flush();
            QVERIFY(f.setFileTime(killed, QFileDevice::FileModificationTime));
        };
        leave(Log::liveFileName(Log::List::View), "07-12 23:59:58 M-> laatste regel\r\n");
        leave(Log::liveFileName(Log::List::Received), "[RS2_CONN_TEST]\r\n");
        // A file already has the name the received live file will get, so the live file's content
        // is appended after its line.
        leave(QStringLiteral("RAM-IN0712262359581258.TXT"), "eerder\r\n");
        Log log(clock, regional);
        log.setLogDir(dir.path());
        // startLiveFiles finds the leftover live files and keeps them under the shutdown names,
        // stamped from their modification time. 7 December 2026 23:59:58 gives 0712262359581258.
        log.startLiveFiles();
        QCOMPARE(read(dir.filePath(QStringLiteral("0712262359581258.TXT"))), QByteArray("07-12 23:59:58 M-> laatste regel\r\n"));
        QCOMPARE(read(dir.filePath(QStringLiteral("RAM-IN0712262359581258.TXT"))), QByteArray("eerder\r\n[RS2_CONN_TEST]\r\n"));
        // Each kept file is reported in one line, stamped with the present clock rather than the
        // kill time.
        QCOMPARE(log.lines(), QStringList({ "08-12 20:48:06 M-> Logbestand van een run die niet normaal is afgesloten bewaard als 0712262359581258.TXT",
                                            "08-12 20:48:06 M-> Logbestand van een run die niet normaal is afgesloten bewaard als RAM-IN0712262359581258.TXT" }));
        log.flushLive();
        // The new live view file holds just those two notices.
        QCOMPARE(read(dir.filePath(Log::liveFileName(Log::List::View))).count("\r\n"), 2);
    }

    // Only a positive whole number, after trimming spaces, is a retention. Empty, zero, negative
    // or trailing text gives -1.
    void retentionSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("days");
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("ninety") << QStringLiteral(" 90 ") << 90;
        QTest::newRow("one") << QStringLiteral("1") << 1;
        QTest::newRow("zero") << QStringLiteral("0") << -1;
        QTest::newRow("negative") << QStringLiteral("-5") << -1;
        QTest::newRow("text") << QStringLiteral("90 dagen") << -1;
    }
    void retentionSetting()
    {
        QFETCH(QString, setting);
        QFETCH(int, days);
        QCOMPARE(retentionDays(setting), days);
    }

    // Only the gateway's own kinds of file, only those older than the retention, never the
    // live log files; anything else in the directories stays.
    void oldFilesGo()
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("Tim")) && root.mkpath(QStringLiteral("VXLXML/BACKUPS/UIT")));
        // This moment is passed to removeOldFiles, so file ages are measured from it and not from
        // the real clock.
        const QDateTime now(QDate(2027, 6, 1), QTime(12, 0));
        // Each file gets ten bytes and a time daysOld days plus one minute before now. The extra
        // minute keeps 91 days clearly past a 90-day retention and 89 clearly inside it.
        const auto make = [&](const QString &name, int daysOld) {
            QFile f(root.filePath(name));
            // Flushed first: a write at the close would stamp the file anew.
            return f.open(QIODevice::WriteOnly) && f.write("0123456789") == 10 && f.flush()
                && f.setFileTime(now.addDays(-daysOld).addSecs(-60), QFileDevice::FileModificationTime);
        };
        // To be removed: the stamped log and received files, the XML in the backup folder, and the
        // KorvanTim.onleesbaar copy at the root.
        const QStringList gone { QStringLiteral("Tim/0101270000000001.TXT"), QStringLiteral("Tim/RAM-IN0101270000000001.TXT"),
                                 QStringLiteral("VXLXML/BACKUPS/UIT/Ludor_12_1_0120.xml"),
                                 QStringLiteral("KorvanTim.onleesbaar-20270101-000000.xml") };
        // To be kept: the excluded live file, the live configuration, the database, an XML outside
        // the backup folder, and a file of another kind. All of them are 91 days old.
        const QStringList kept { QStringLiteral("Tim/LOPEND.TXT"), QStringLiteral("KorvanTim.xml"), QStringLiteral("dispatch.sqlite"),
                                 QStringLiteral("VXLXML/Ludor_12_1_0120.xml"), QStringLiteral("Tim/notities.doc") };
        for (const QString &name : gone + kept)
            QVERIFY(make(name, 91));
        QVERIFY(make(QStringLiteral("Tim/2905270000000001.TXT"), 89));
        // The arguments are the root to sweep, the backup folder whose XML files count, the
        // retention in days, the moment to measure from, and file names never removed.
        const RetentionSweep sweep = removeOldFiles(dir.path(), root.filePath(QStringLiteral("VXLXML/BACKUPS/UIT")), 90, now,
                                                    { QStringLiteral("LOPEND.TXT") });
        QCOMPARE(sweep.removed, int(gone.size()));
        // bytes sums the sizes removed: ten for each of the four files.
        QCOMPARE(sweep.bytes, 10 * gone.size());
        QVERIFY(sweep.failed.isEmpty());
        for (const QString &name : gone)
            QVERIFY2(!QFile::exists(root.filePath(name)), qPrintable(name));
        for (const QString &name : kept + QStringList { QStringLiteral("Tim/2905270000000001.TXT") })
            QVERIFY2(QFile::exists(root.filePath(name)), qPrintable(name));
        // Without a retention nothing goes.
        QVERIFY(make(QStringLiteral("Tim/0101270000000002.TXT"), 400));
        // A retention of -1 with no backup folder removes nothing, not even a stamped file 400
        // days old.
        QCOMPARE(removeOldFiles(dir.path(), QString(), -1, now, {}).removed, 0);
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("Tim/0101270000000002.TXT"))));
    }
};

// No test here opens a window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
