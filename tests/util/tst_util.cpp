/*
 * Tests the utility helpers with Qt Test: lenient integer parsing, zero padding of floats, text
 * and integers, hex dumps, the ANSI codec, and the station name and time formatting of Regional.
 * Each slot ending in `_data` adds named rows, and the slot of the same name fetches the row's
 * columns with QFETCH and checks one call against them. QTest runs each such pair once per row.
 * The codec tests walk all 256 byte values, and QTEST_GUILESS_MAIN runs everything without a GUI.
 */
#include "util/ansicodec.h"
#include "util/clock.h"
#include "util/korvanfunctions.h"
#include "util/lenientint.h"

#include <QStringDecoder>
#include <QTest>

using namespace KorvanFunctions;

class TestUtil : public QObject
{
    Q_OBJECT
private slots:
    // The rows fix these rules: leading blanks are skipped, and a sign counts only when the rest
    // of the text is read to its end. So "-5x" gives 5 and "-7 " gives 7, while "-$10" gives -16.
    // "$" and "0x" start hex, a bare prefix or lone sign gives 0, and values out of range clamp to
    // the int limits.
    void lenientInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "2000" << 2000;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("negative, trailing text drops sign") << "-5x" << 5;
        QTest::newRow("digits then letters") << "12abc" << 12;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("leading blanks") << "   42" << 42;
        QTest::newRow("trailing blank is other text") << "-7 " << 7;
        QTest::newRow("plus") << "+8" << 8;
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("0x hex") << "0x1f" << 31;
        QTest::newRow("negative hex") << "-$10" << -16;
        QTest::newRow("hex then other") << "0x1Fg" << 31;
        QTest::newRow("bare dollar") << "$" << 0;
        QTest::newRow("bare 0x") << "0x" << 0;
        QTest::newRow("lone zero") << "0" << 0;
        QTest::newRow("only sign") << "-" << 0;
        QTest::newRow("decimal point stops") << "2000.5" << 2000;
        QTest::newRow("saturates high") << "99999999999" << 2147483647;
        QTest::newRow("saturates low") << "-99999999999" << int(-2147483648LL);
        QTest::newRow("int min exactly") << "-2147483648" << int(-2147483648LL);
    }
    void lenientInt()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        // The leading :: picks the free function from lenientint.h, not this slot of the same
        // name.
        QCOMPARE(::lenientInt(text), value);
    }

    // The result is always exactly width characters, keeping the rightmost ones. So 1234.5 formats
    // as "1234.50" and loses its "1" to give "234.50", and 1000.0 gives "000.00". Zeros are padded
    // in front of a minus sign ("-3.50" becomes "0-3.50"), and a width of zero or less gives an
    // empty string.
    void zeroPadFloat_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 6 << 2 << 0.0 << "000.00";
        QTest::newRow("12.5") << 6 << 2 << 12.5 << "012.50";
        QTest::newRow("long loses front") << 6 << 2 << 1234.5 << "234.50";
        QTest::newRow("negative") << 6 << 2 << -3.5 << "0-3.50";
        QTest::newRow("rounds down") << 6 << 2 << 999.994 << "999.99";
        QTest::newRow("1000 loses the 1") << 6 << 2 << 1000.0 << "000.00";
        QTest::newRow("width 0") << 0 << 2 << 5.0 << "";
        QTest::newRow("negative width") << -1 << 2 << 5.0 << "";
        QTest::newRow("no decimals") << 4 << 0 << 7.0 << "0007";
    }
    void zeroPadFloat()
    {
        QFETCH(int, width);
        QFETCH(int, decimals);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ZeroPadFloat(width, decimals, value), text);
    }

    // ZeroPadText keeps the last width characters or pads on the left with '0', and does not check
    // that the text is a number ("AB12" passes unchanged).
    void zeroPadText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("result");
        QTest::newRow("short") << "7" << 4 << "0007";
        QTest::newRow("long keeps last") << "123456" << 4 << "3456";
        QTest::newRow("empty") << "" << 4 << "0000";
        QTest::newRow("exact, not a number") << "AB12" << 4 << "AB12";
        QTest::newRow("width 10") << "1234567" << 10 << "0001234567";
        QTest::newRow("width 0") << "12" << 0 << "";
    }
    void zeroPadText()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, result);
        QCOMPARE(ZeroPadText(text, width), result);
    }

    // Same rule as for text: 123456 at width 4 keeps "3456", -5 becomes "-5" padded to "00-5", and
    // a negative width gives an empty string.
    void zeroPadInt_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("result");
        QTest::newRow("42") << 42 << 4 << "0042";
        QTest::newRow("cut") << 123456 << 4 << "3456";
        QTest::newRow("width 10") << 1234567 << 10 << "0001234567";
        QTest::newRow("negative keeps minus inside") << -5 << 4 << "00-5";
        QTest::newRow("width -3") << 5 << -3 << "";
    }
    void zeroPadInt()
    {
        QFETCH(int, value);
        QFETCH(int, width);
        QFETCH(QString, result);
        QCOMPARE(ZeroPadInt(value, width), result);
    }

    // Each UTF-16 code unit is written as uppercase hex, padded to at least two digits but no
    // further ("01", "E9", "100", "20AC"), and followed by one blank.
    void hexDump_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dump");
        QTest::newRow("AB") << "AB" << "41 42 ";
        QTest::newRow("blank") << " " << "20 ";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("control char gets two digits") << "\x01" << "01 ";
        QTest::newRow("euro sign") << QString(QChar(0x20AC)) << "20AC ";
        QTest::newRow("three digits") << QString(QChar(0x100)) << "100 ";
        QTest::newRow("e acute") << QString(QChar(0xE9)) << "E9 ";
    }
    void hexDump()
    {
        QFETCH(QString, text);
        QFETCH(QString, dump);
        QCOMPARE(HexDump(text), dump);
    }

    // Decoding every byte must give one character per byte, and encoding them must give the same
    // 256 bytes back, so no byte value is lost or merged with another.
    void codecRoundTripsEveryByte()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const AnsiCodec &codec = AnsiCodec::instance();
        const QString text = codec.decode(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(codec.encode(text), all);
    }

    // Every byte of Windows-1252 and back, against the code page's published table: Latin-1
    // but for 0x80 to 0x9F, whose five undefined bytes keep their own value.
    void codecWindows1252EveryByte()
    {
        static const char16_t high[32] = { u'€', 0x81, u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š', u'‹', u'Œ', 0x8D, u'Ž', 0x8F,
                                           0x90, u'‘', u'’', u'“', u'”', u'•', u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', 0x9D, u'ž', u'Ÿ' };
        const AnsiCodec &codec = AnsiCodec::instance();
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            // Only 0x80 to 0x9F go through the table: byte 0x80 gives high[0], the euro sign,
            // while 0x41 maps straight to U+0041.
            const char16_t expected = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b);
            QCOMPARE(codec.decode(QByteArrayView(&byte, 1)), QString(QChar(expected)));
            QCOMPARE(codec.encode(QString(QChar(expected))), QByteArray(1, byte));
        }
        // Latin-1's own characters at 0x80 to 0x9F are not in the code page.
        QCOMPARE(codec.encode(QString(QChar(0x80))), QByteArray("?"));
    }

    void codecIsWindows1252()
    {
        const AnsiCodec &codec = AnsiCodec::instance();
        // The two-byte C string covers one byte from the remapped range and one from the Latin-1
        // part.
        QCOMPARE(codec.decode("\x80\xE9"), QString(QChar(0x20AC)) + QChar(0xE9));
        QCOMPARE(codec.encode(QString(QChar(0x20AC)) + QChar(0xE9)), QByteArray("\x80\xE9"));
        // A character outside the code page cannot travel and becomes "?".
        QCOMPARE(codec.encode(QString(QChar(0x4E2D))), QByteArray("?"));
    }

    void codecOtherCodePage()
    {
        // A code page name that cannot be found still gives a working codec, which decodes 0x80 as
        // the euro sign just like Windows-1252. The Latin-9 half is skipped when QStringDecoder
        // lacks that code page.
        AnsiCodec unknown("no-such-code-page");
        QCOMPARE(unknown.decode("\x80"), QString(QChar(0x20AC)));
        if (!QStringDecoder("ISO-8859-15").isValid())
            QSKIP("this Qt has no code pages but UTF and Latin-1 (no ICU, as on Windows)");
        // Latin-9 puts the euro sign at A4 where Windows-1252 has the currency sign.
        AnsiCodec latin9("ISO-8859-15");
        QCOMPARE(latin9.decode("\xA4"), QString(QChar(0x20AC)));
    }

    // Only a to z are upper-cased, so é stays as it is. An empty machine name becomes "(UNKNOWN)",
    // and long names keep their first 15 characters: "averylongmachinename" becomes
    // "AVERYLONGMACHIN".
    void stationName_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("station");
        QTest::newRow("upper-cased") << "disp01" << "DISP01";
        QTest::newRow("unknown") << "" << "(UNKNOWN)";
        QTest::newRow("at most 15") << "averylongmachinename" << "AVERYLONGMACHIN";
        QTest::newRow("only a to z") << QStringLiteral("caf\u00e9-1") << QStringLiteral("CAF\u00e9-1");
    }
    void stationName()
    {
        QFETCH(QString, machine);
        QFETCH(QString, station);
        // A default Regional with only machineName set, so the station name depends on nothing
        // else.
        Regional r;
        r.machineName = machine;
        QCOMPARE(r.stationName(), station);
    }

    void longTimeUsesRegionalSeparator()
    {
        Regional r;
        r.timeSeparator = u'.';
        // Hours, minutes and seconds are each padded to two digits and joined by timeSeparator:
        // 7:04:09 with '.' gives "07.04.09".
        QCOMPARE(r.longTime(QTime(7, 4, 9)), QStringLiteral("07.04.09"));
    }
};

QTEST_GUILESS_MAIN(TestUtil)
#include "tst_util.moc"
