// The order-status files: content byte for byte, names, settings and failures.
#include "config/settings.h"
#include "notify/statusxml.h"
#include "util/clock.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fixed instant behind every Site's clock; contentByteForByte, sameSecondReplaces and
// defaultDirectory expect file names made at this moment, so changing it changes the names those
// tests look for.
const QDateTime Evening(QDate(2026, 12, 8), QTime(20, 48, 16));

// Yields an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program directory with its backup folder and an exchange directory of its own.
struct Site
{
    // The program directory; it and everything made in it are removed when the Site is destroyed.
    QTemporaryDir dir;
    FixedClock clock { Evening };
    Regional regional;
    Settings settings;
    // Members are built in declaration order, so settings, clock and regional exist before the
    // exporter takes them. The tests change settings after construction and expect the effect, so
    // StatusXML reads them on each call.
    StatusExport exporter { settings, clock, regional, dir.path() };

    Site()
    {
        // Both the backup folder and the exchange directory exist before any export, because
        // missingDirectory shows that an absent exchange directory throws.
        QDir(dir.path()).mkpath(u"VXLXML/BACKUPS/UIT"_s);
        QDir(dir.path()).mkpath(u"uit"_s);
        settings.xVXLUitgaand = exchange();
    }
    QString exchange() const { return dir.filePath(u"uit"_s); }
    QString backup() const { return dir.filePath(u"VXLXML/BACKUPS/UIT"_s); }
    // Counts regular files only, so the expected counts ignore any subdirectories.
    QStringList files(const QString &where) const { return QDir(where).entryList(QDir::Files); }
};

} // namespace

class TestStatusXml : public QObject
{
    Q_OBJECT
private slots:
    void contentByteForByte()
    {
        Site s;
        // With the default settings of this Site, one call writes the same bytes to both the
        // exchange directory and the backup folder.
        s.exporter.StatusXML(u"70012345"_s, u"12"_s, u"12-ABC-3"_s, u"0052.3901"_s, u"4.8871"_s);
        const QString name = u"Ludor_12_70012345_161216.xml"_s;
        // The reference file comes from the test data directory. The isEmpty check stops a missing
        // reference and a missing export from passing as two equal empty arrays.
        const QByteArray expected = readAll(QStringLiteral(KORVAN_TEST_DATA "/export/") + name);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(readAll(QDir(s.exchange()).filePath(name)), expected);
        QCOMPARE(readAll(QDir(s.backup()).filePath(name)), expected);
    }

    void fileNames_data()
    {
        // Each row pairs a clock time with the name expected for ride 12 and order 4711; only the
        // part between the order number and ".xml" changes with the time.
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");
        QTest::newRow("8 December 20:48:06") << QDateTime(QDate(2026, 12, 8), QTime(20, 48, 6)) << "Ludor_12_4711_6126.xml";
        QTest::newRow("8 December 20:48:16") << QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)) << "Ludor_12_4711_161216.xml";
        QTest::newRow("January 10:00:05") << QDateTime(QDate(2027, 1, 3), QTime(10, 0, 5)) << "Ludor_12_4711_515.xml";
    }
    void fileNames()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, name);
        QCOMPARE(statusXmlFileName(u"12"_s, u"4711"_s, time), name);
    }

    // An order number with what Windows refuses in a name gives the same name on every system.
    void fileNamesWindowsRefuses_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("name");
        QTest::newRow("every refused character") << "a<b>c:d\"e/f\\g|h?i*j" << "Ludor_14_a_b_c_d_e_f_g_h_i_j_6126.xml";
        // Tab, CR and LF each become one underscore, so "\r\n" gives the two underscores in
        // "01__2".
        QTest::newRow("control characters") << "70\t01\r\n2" << "Ludor_14_70_01__2_6126.xml";
        // Slashes become underscores while the dots stay as they are.
        QTest::newRow("path above") << "../../etc" << "Ludor_14_.._.._etc_6126.xml";
        QTest::newRow("what Windows takes stays") << "7001 2345-é.€" << "Ludor_14_7001 2345-é.€_6126.xml";
    }
    void fileNamesWindowsRefuses()
    {
        QFETCH(QString, order);
        QFETCH(QString, name);
        QCOMPARE(statusXmlFileName(u"14"_s, order, QDateTime(QDate(2026, 12, 8), QTime(20, 48, 6))), name);
    }

    // The time separator is the workstation's; the date's is always "-".
    void timeSeparator()
    {
        // Builds the content directly, with no files: empty coordinates must still give empty
        // elements, and '.' is passed as the time separator.
        const QString content = statusXmlContent(u"1"_s, u"14"_s, QString(), QString(), QString(), QDate(2027, 1, 3),
                                                 QTime(9, 5, 7), u'.');
        // Each element line ends in CRLF, and only the time part uses the given separator.
        QVERIFY(content.contains(u"<taskevent_DateTime>2027-01-03T09.05.07</taskevent_DateTime>\r\n"_s));
        QVERIFY(content.contains(u"<x_coord></x_coord>\r\n<y_coord></y_coord>\r\n"_s));
    }

    void settings_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<int>("exchanged");
        QTest::addColumn<int>("backedUp");
        QTest::newRow("active with backup") << true << true << 1 << 1;
        QTest::newRow("active without backup") << true << false << 1 << 0;
        // The backup is written only when the export is active: with export off, nothing lands in
        // either folder.
        QTest::newRow("off, backup on") << false << true << 0 << 0;
    }
    void settings()
    {
        QFETCH(bool, active);
        QFETCH(bool, backup);
        QFETCH(int, exchanged);
        QFETCH(int, backedUp);
        Site s;
        // Set after the Site is built; StatusXML picks them up at call time.
        s.settings.VXLActief = active;
        s.settings.VXLBackup = backup;
        s.exporter.StatusXML(u"4711"_s, u"13"_s, u"12-ABC-3"_s, u"0052.3901"_s, u"4.8871"_s);
        QCOMPARE(s.files(s.exchange()).size(), exchanged);
        QCOMPARE(s.files(s.backup()).size(), backedUp);
    }

    // Values are escaped, so a strict reader always gets a well-formed document with the values.
    void escapedValues()
    {
        Site s;
        s.exporter.StatusXML(u"47<11>"_s, u"12"_s, u"AB&C<1>"_s, u"0052.3901"_s, u"4.8871"_s);
        const QStringList files = s.files(s.exchange());
        QCOMPARE(files.size(), 1);
        const QByteArray bytes = readAll(QDir(s.exchange()).filePath(files.first()));
        // Checks the raw bytes for entities before the reader turns them back into characters.
        QVERIFY(bytes.contains("<comment>AB&amp;C&lt;1&gt;</comment>\r\n"));
        QXmlStreamReader xml(bytes);
        QStringList comments, orders;
        // Reads every element; readElementText moves past the element's end, so the loop goes on
        // with the next one.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement) {
                if (xml.name() == "comment"_L1)
                    comments << xml.readElementText();
                else if (xml.name() == "orderId"_L1)
                    orders << xml.readElementText();
            }
        }
        // A parse error ends the loop early and would leave the lists short, so the error is
        // checked before the lists are compared.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(comments, QStringList { u"AB&C<1>"_s });
        QCOMPARE(orders, QStringList { u"47<11>"_s });
    }

    // The same name within a second replaces the earlier file.
    void sameSecondReplaces()
    {
        Site s;
        s.exporter.StatusXML(u"4711"_s, u"12"_s, u"first"_s, QString(), QString());
        // The clock is fixed, so both calls produce the same name and only one file remains.
        s.exporter.StatusXML(u"4711"_s, u"12"_s, u"second"_s, QString(), QString());
        QCOMPARE(s.files(s.exchange()), QStringList { u"Ludor_12_4711_161216.xml"_s });
        QVERIFY(readAll(QDir(s.exchange()).filePath(u"Ludor_12_4711_161216.xml"_s)).contains("<comment>second</comment>"));
    }

    // A missing directory is an error for the caller, and the backup is then not written.
    void missingDirectory()
    {
        Site s;
        // Points the export at a directory that was never created.
        s.settings.xVXLUitgaand = s.dir.filePath(u"nowhere"_s);
        QVERIFY_THROWS_EXCEPTION(KorvanError, s.exporter.StatusXML(u"4711"_s, u"12"_s, QString(), QString(), QString()));
        // The exception comes before the backup is written, so the backup folder, which does
        // exist, stays empty.
        QVERIFY(s.files(s.backup()).isEmpty());
    }

    void paths()
    {
        // A trailing separator on the directory is optional: both forms give exactly one separator
        // before the file name.
        QCOMPARE(exportPath(u"/srv/vxl/"_s, u"a.xml"_s), QDir::toNativeSeparators(u"/srv/vxl/a.xml"_s));
        QCOMPARE(exportPath(u"/srv/vxl"_s, u"a.xml"_s), QDir::toNativeSeparators(u"/srv/vxl/a.xml"_s));
        // An absolute directory is kept as it is, while a relative one is joined to the program
        // directory.
        QCOMPARE(exportDirectory(u"/srv/vxl"_s, u"/opt/korvan"_s), u"/srv/vxl"_s);
        QCOMPARE(exportDirectory(u"uit"_s, u"/opt/korvan"_s), u"/opt/korvan/uit"_s);
#ifndef Q_OS_WIN
        // Off Windows, a drive path is not used as given, and the export falls back to VXLXML
        // under the program directory.
        QCOMPARE(exportDirectory(u"C:\\"_s, u"/opt/korvan"_s), u"/opt/korvan/VXLXML"_s);
#endif
    }

    // With the default setting the files land in the program directory's VXLXML.
    void defaultDirectory()
    {
        Site s;
        // The default Settings value; with the backup off, the only file written is the one in the
        // default folder.
        s.settings.xVXLUitgaand = Settings().xVXLUitgaand;
        s.settings.VXLBackup = false;
        s.exporter.StatusXML(u"4711"_s, u"14"_s, QString(), QString(), QString());
#ifndef Q_OS_WIN
        // Checked only off Windows, where VXLXML under the program directory is expected to
        // receive the file.
        QCOMPARE(s.files(s.dir.filePath(u"VXLXML"_s)), QStringList { u"Ludor_14_4711_161216.xml"_s });
#endif
    }
};

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(TestStatusXml)
#include "tst_statusxml.moc"
