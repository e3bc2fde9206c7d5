/*
 * Builds the order-status XML for the external order system and writes it as ANSI-encoded bytes,
 * with an optional backup copy. statusXmlContent assembles the fixed document from escaped values.
 * statusXmlFileName derives the name from the kind, a cleaned order number and a clock reading.
 * exportDirectory and exportPath place the file. StatusExport::StatusXML ties these together,
 * reading the settings, clock and regional separator it holds by reference at each call. A write
 * failure leaves StatusXML as a KorvanError, so the caller decides what a lost file means.
 */
#include "statusxml.h"

#include "config/settings.h"
#include "util/ansicodec.h"
#include "util/clock.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

QString escaped(const QString &value)
{
    QString out = value;
    // "&" is replaced first, so the "&" of the entities added for "<" and ">" is not escaped a
    // second time: "a<b" becomes "a&lt;b", not "a&amp;lt;b".
    out.replace(u'&', u"&amp;"_s);
    out.replace(u'<', u"&lt;"_s);
    out.replace(u'>', u"&gt;"_s);
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncates any earlier file of the same name. An open failure, a short write or a failed
    // flush each throw with QFile's own error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw KorvanError(u"Bestand "_s + QDir::toNativeSeparators(path) + u" kan niet worden geschreven: "_s
                          + file.errorString());
}

} // namespace

QString statusXmlContent(const QString &order, const QString &kind, const QString &comment, const QString &x,
                         const QString &y, const QDate &date, const QTime &time, QChar timeSeparator)
{
    const QString sep(timeSeparator);
    // The separator comes from the regional settings: 20:48:06 with "." gives "20.48.06". It is
    // escaped below because any character may be configured.
    const QString clock = time.toString(u"HH"_s) + sep + time.toString(u"mm"_s) + sep + time.toString(u"ss"_s);
    const QStringList lines {
        u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>"_s,
        u"<exchanges version=\"3.0\">"_s,
        u"<order_exchange>"_s,
        u"<actor>LUDOR</actor>"_s,
        u"<orderId>"_s + escaped(order) + u"</orderId>"_s,
        u"<taskevents>"_s,
        u"<taskevent>"_s,
        u"<taskevent_DateTime>"_s + date.toString(u"yyyy-MM-dd"_s) + u'T' + escaped(clock) + u"</taskevent_DateTime>"_s,
        u"<TaskEventKindCode>"_s + escaped(kind) + u"</TaskEventKindCode>"_s,
        u"<comment>"_s + escaped(comment) + u"</comment>"_s,
        u"<coordinates>"_s,
        u"<x_coord>"_s + escaped(x) + u"</x_coord>"_s,
        u"<y_coord>"_s + escaped(y) + u"</y_coord>"_s,
        u"</coordinates>"_s,
        u"</taskevent>"_s,
        u"</taskevents>"_s,
        u"</order_exchange>"_s,
        u"</exchanges>"_s,
    };
    // join puts CR LF only between lines, so one more is appended and the closing tag ends with CR
    // LF as well.
    return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

QString statusXmlFileName(const QString &kind, const QString &order, const QDateTime &t)
{
    // Read once and used on both sides of the month, so both halves of the stamp always show the
    // same second.
    const QString seconds = QString::number(t.time().second());
    // The order number comes as the host and the order system wrote it; what Windows refuses in
    // a name (and a path separator anywhere) becomes "_", so that an order gets the same name
    // on every system.
    QString safe = order;
    // Each character is changed in place through the reference: order "12/34" becomes "12_34".
    for (QChar &c : safe)
        if (c.unicode() < 32 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = u'_';
    return u"Ludor_"_s + kind + u'_' + safe + u'_' + seconds + QString::number(t.date().month()) + seconds + u".xml"_s;
}

QString exportDirectory(const QString &setting, const QString &programDir)
{
#ifndef Q_OS_WIN
    // Only the exact text "C:\" is replaced. Any other setting goes through filePath, which
    // returns an absolute directory unchanged and puts a relative one under the program directory.
    if (setting == u"C:\\"_s)
        return QDir(programDir).filePath(u"VXLXML"_s);
#endif
    // A relative directory is the program directory's, as the database file is.
    return QDir(programDir).filePath(setting);
}

QString exportPath(const QString &directory, const QString &fileName)
{
    return QDir::toNativeSeparators(QDir(directory).filePath(fileName));
}

void StatusExport::StatusXML(const QString &order, const QString &kind, const QString &comment, const QString &x,
                             const QString &y)
{
    // With the export off, nothing is read from the clock and no file is touched.
    if (!m_settings.VXLActief)
        return;
    // Date and time are read one after the other, and the name's stamp after the content.
    const QDate date = m_clock.now().date();
    const QTime time = m_clock.now().time();
    const QByteArray bytes = AnsiCodec::instance().encode(
        statusXmlContent(order, kind, comment, x, y, date, time, m_regional.timeSeparator));
    const QString name = statusXmlFileName(kind, order, m_clock.now());

    // The exchange file is written first; if it throws, the backup below is never attempted.
    writeFile(exportPath(exportDirectory(m_settings.xVXLUitgaand, m_programDir), name), bytes);
    if (m_settings.VXLBackup)
        writeFile(exportPath(QDir(m_programDir).filePath(u"VXLXML/BACKUPS/UIT"_s), name), bytes);
}
