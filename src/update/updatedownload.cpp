/*
 * Downloads an update file in two requests and checks it before it is handed on. start sends a
 * HEAD request. headArrived takes the announced Content-Length, opens the target file and starts a
 * GET, whose blocks dataArrived appends, while a one-second timer has tick refresh the speed,
 * elapsed time and remaining time. getFinished closes the file and picks the outcome, running
 * verify when the transfer succeeded; end deletes the file for any outcome but Done and emits
 * finished. m_reply holds the request in flight and is cleared once its finish is handled, so the
 * destructor aborts a request and removes the file only while a request is still unfinished.
 */
#include "updatedownload.h"

#include "http.h"
#include "util/clock.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

using namespace Qt::Literals::StringLiterals;

// With no name in the URL, m_file gets an empty path; headArrived then fails before opening it.
UpdateDownload::UpdateDownload(QNetworkAccessManager &manager, const Clock &clock, const UpdateInfo &info,
                               const QString &directory, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_clock(clock)
    , m_info(info)
    , m_url(info.downloadFileUrl)
    , m_fileName(downloadFileName(info.downloadFileUrl))
    , m_file(m_fileName.isEmpty() ? QString() : QDir(directory).filePath(m_fileName))
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &UpdateDownload::tick);
}

UpdateDownload::~UpdateDownload()
{
    if (m_reply) {
        // Disconnecting first keeps the finished signal of the abort from reaching getFinished on
        // an object that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_file.remove();
    }
}

QString UpdateDownload::cancelQuestion()
{
    return u"Deze software update afbreken?"_s;
}

QString UpdateDownload::abortedText()
{
    return u"De software update werd afgebroken."_s;
}

void UpdateDownload::start()
{
    m_status = u"Zoek naar bestandsinformatie"_s;
    emit changed();
    // The HEAD request learns the size before any byte is written, so a missing Content-Length
    // stops the update with NoSize and creates no file.
    m_reply = m_manager.head(updateRequest(m_url));
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::headArrived);
}

void UpdateDownload::headArrived()
{
    // Clearing m_reply first means the destructor and cancel no longer see this finished reply.
    QNetworkReply *reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!succeeded(*reply) || !length.isValid()) {
        m_reason = succeeded(*reply) ? u"geen bestandsgrootte ontvangen"_s : failureText(*reply);
        emit finished(Outcome::NoSize);
        return;
    }
    // This is the announced total that transferText, remainingText and verify all measure against.
    m_total = length.toLongLong();
    m_transfer = transferText(0, m_total, m_locale);
    const QNetworkProxy proxy = m_manager.proxy();
    m_status = proxy.type() == QNetworkProxy::HttpProxy
                   ? u"Download bestand via proxy server ("_s + proxy.hostName() + u':' + QString::number(proxy.port()) + u')'
                   : u"Download bestand"_s;
    // Checked only after the HEAD reply, so sizeKnown still fires along with the failure.
    if (m_fileName.isEmpty()) {
        m_status = u"Mislukt: geen bestandsnaam in "_s + m_url.toString();
        m_reason = m_status;
        emit sizeKnown();
        emit finished(Outcome::Failed);
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_status = u"Mislukt: "_s + m_file.errorString();
        m_reason = m_status;
        emit sizeKnown();
        emit finished(Outcome::Failed);
        return;
    }
    // The monotonic clock keeps the speed and elapsed time correct even if the wall clock is
    // changed.
    m_startMs = m_clock.monotonicMs();
    m_timer.start();
    emit sizeKnown();
    emit changed();
    m_reply = m_manager.get(updateRequest(m_url));
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::dataArrived);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::getFinished);
}

void UpdateDownload::dataArrived()
{
    // An error page is not the file.
    if (!succeeded(*m_reply) && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // The body is still drained so it does not pile up in the reply's buffer, but none of it
        // reaches the file or the count.
        m_reply->readAll();
        return;
    }
    const QByteArray block = m_reply->readAll();
    // A short write is only noted here; the download goes on, and getFinished turns the flag into
    // Failed.
    if (m_file.write(block) != block.size())
        m_writeFailed = true;
    m_received += block.size();
    m_transfer = transferText(m_received, m_total, m_locale);
    emit changed();
}

void UpdateDownload::tick()
{
    const qint64 elapsed = m_clock.monotonicMs() - m_startMs;
    m_speed = speedText(m_received, elapsed, m_locale);
    m_elapsed = durationText(elapsed);
    // Remaining time needs a rate, so it is left unchanged until the first byte arrives.
    if (m_received > 0)
        m_remaining = remainingText(m_received, m_total, elapsed);
    emit changed();
}

void UpdateDownload::cancel()
{
    if (!m_reply)
        return;
    // getFinished reads this flag, since an aborted reply finishes as a failure like any other;
    // the order of the checks there makes Cancelled win.
    m_cancelled = true;
    m_timer.stop();
    m_reply->abort();
}

void UpdateDownload::getFinished()
{
    // The last block, when it came with the end: read while the reply is still ours.
    if (m_reply->bytesAvailable() > 0)
        dataArrived();
    QNetworkReply *reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();
    m_timer.stop();
    // The last buffered block reaches the disk here: a full disk shows now, not at write().
    if (!m_file.flush())
        m_writeFailed = true;
    // Closing before verify lets verify reopen the file by name and hash what is actually on disk.
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        m_writeFailed = true;

    // Cancel is checked before the reply's error, because abort leaves the reply failed.
    if (m_cancelled)
        return end(Outcome::Cancelled);
    if (!succeeded(*reply)) {
        m_status = failureText(*reply);
        m_reason = m_status;
        return end(Outcome::Failed);
    }
    if (m_writeFailed) {
        m_status = u"Mislukt: "_s + m_file.errorString();
        m_reason = m_status;
        return end(Outcome::Failed);
    }
    // An empty reason means every check passed.
    m_reason = verify();
    if (!m_reason.isEmpty())
        m_status = u"Mislukt: "_s + m_reason;
    end(m_reason.isEmpty() ? Outcome::Done : Outcome::Rejected);
}

QString UpdateDownload::verify() const
{
    // Counting bytes first catches a short or overlong transfer without reading the file.
    if (m_received != m_total)
        return u"%1 bytes ontvangen, %2 aangekondigd"_s.arg(m_received).arg(m_total);
    QFile file(m_file.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return u"het bestand kan niet worden gelezen: "_s + file.errorString();
    QCryptographicHash sha1(QCryptographicHash::Sha1), md5(QCryptographicHash::Md5);
    Crc32 crc;
    qint64 size = 0;
    while (!file.atEnd()) {
        // Reads in 64 KiB blocks and feeds each block to all three hashes in a single pass.
        const QByteArray block = file.read(1 << 16);
        if (block.isEmpty())
            return u"het bestand kan niet worden gelezen: "_s + file.errorString();
        sha1.addData(block);
        md5.addData(block);
        crc.addData(block);
        size += block.size();
    }
    // A second size check, this time against the disk, catches a file that differs from what was
    // written.
    if (size != m_total)
        return u"%1 bytes op schijf, %2 aangekondigd"_s.arg(size).arg(m_total);
    const auto mismatch = [](const char *key, const QString &expected, const QString &actual) {
        return QString::fromLatin1(key) + u" klopt niet: "_s + actual + u", verwacht "_s + expected;
    };
    // Each hash is checked only when the update info gives one, so when none is given only the two
    // sizes are compared; the text comparison ignores case.
    if (!m_info.sha1Hash.isEmpty()) {
        const QString actual = QString::fromLatin1(sha1.result().toHex());
        if (actual.compare(m_info.sha1Hash, Qt::CaseInsensitive) != 0)
            return mismatch("SHA1Hash", m_info.sha1Hash, actual);
    }
    if (!m_info.md5Hash.isEmpty()) {
        const QString actual = QString::fromLatin1(md5.result().toHex());
        if (actual.compare(m_info.md5Hash, Qt::CaseInsensitive) != 0)
            return mismatch("MD5Hash", m_info.md5Hash, actual);
    }
    if (!m_info.crc32Hash.isEmpty()) {
        QString expected = m_info.crc32Hash;
        if (expected.startsWith(u'$'))
            expected.remove(0, 1);
        bool ok = false;
        // Comparing as numbers also ignores case and leading zeros: "$0A1B2C3D" and "a1b2c3d" both
        // match 0x0A1B2C3D.
        const quint32 value = expected.toUInt(&ok, 16); // also takes a "0x" prefix
        const QString actual = u"%1"_s.arg(crc.result(), 8, 16, QChar(u'0')).toUpper();
        if (!ok || value != crc.result())
            return mismatch("CRC32Hash", m_info.crc32Hash, actual);
    }
    return {};
}

void UpdateDownload::end(Outcome outcome)
{
    // A failed, rejected or cancelled file is deleted here, so a file that end leaves behind has
    // passed verify.
    if (outcome != Outcome::Done)
        m_file.remove();
    emit changed();
    emit finished(outcome);
}
