/*
 * Keeps the software update work together around one network manager, which starts without a proxy
 * until setProxy gives it a host. check and download each build a worker on that manager and hand
 * it back to the caller, who owns it through `parent`; download also logs the outcomes that end a
 * download early. backupExecutable copies the running program into Backups before an update, and
 * startUpdater launches the separate updater program on a downloaded file. The program and updater
 * paths come from executable() and updaterProgram(), which use m_executable and m_updater when
 * those are set.
 */
#include "updater.h"

#include "config/settings.h"
#include "log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

UpdateService::UpdateService(const Settings &settings, const QString &programDir, const Clock &clock, Log &log,
                             QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_programDir(programDir)
    , m_clock(clock)
    , m_log(log)
    , m_currentVersion(QStringLiteral(KORVAN_VERSION))
{
    // Update traffic goes out directly, whatever the system's proxy settings say, until setProxy
    // names a host.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

UpdateCheck *UpdateService::check(QObject *parent)
{
    // The section is derived from the executable's file name without its directory, so it follows
    // the name the program actually runs under.
    UpdateCheckSetup setup { m_settings.UpdateURL, m_settings.UpdatePage, m_currentVersion,
                             updateSection(QFileInfo(executable()).fileName()) };
    // The check is started before it is returned, so the caller receives a running check owned by
    // `parent`.
    auto *check = new UpdateCheck(m_network, std::move(setup), parent);
    check->start();
    return check;
}

UpdateDownload *UpdateService::download(const UpdateInfo &info, QObject *parent)
{
    // Downloads are placed in TempDownloads under the program directory, and the locale is set
    // before the download is returned.
    auto *download = new UpdateDownload(m_network, m_clock, info, QDir(m_programDir).filePath(u"TempDownloads"_s), parent);
    download->setLocale(m_locale);
    // The lambda holds the raw download pointer. The connection has the download as its sender, so
    // the lambda does not run once that object is gone. Only Rejected and NoSize are logged here;
    // every other outcome is left to the caller.
    connect(download, &UpdateDownload::finished, this, [this, download](UpdateDownload::Outcome outcome) {
        if (outcome == UpdateDownload::Outcome::Rejected || outcome == UpdateDownload::Outcome::NoSize)
            m_log.Logger(u"M-> Software update afgebroken: "_s + download->fileName() + u": "_s + download->reason(),
                             Log::Priority::Warning);
    });
    return download;
}

void UpdateService::backupExecutable()
{
    const QDir dir(m_programDir);
    // The result of mkdir is not checked. A Backups directory that already exists is simply
    // reused, and one that cannot be made causes backup.open to fail below.
    dir.mkdir(u"Backups"_s);
    const QString copy = dir.filePath(u"Backups/"_s + QFileInfo(executable()).fileName());
    // The earlier copy is replaced only by a complete new one: a copy that fails keeps it.
    QFile program(executable());
    // QSaveFile writes to a temporary file and replaces `copy` only on commit, so an earlier
    // backup survives a failed run.
    QSaveFile backup(copy);
    if (!program.open(QIODevice::ReadOnly) || !backup.open(QIODevice::WriteOnly))
        return;
    while (!program.atEnd()) {
        // Reads in blocks of 1 << 16 = 65536 bytes.
        const QByteArray block = program.read(1 << 16);
        // An empty block before atEnd means the read failed, and a short write means the disk
        // refused. Either case cancels, so the commit below fails and the old copy stays.
        if (block.isEmpty() || backup.write(block) != block.size()) {
            backup.cancelWriting();
            break;
        }
    }
    // The backup takes the program's permissions, such as the executable bit, and does so only
    // when the commit succeeded.
    if (backup.commit())
        QFile::setPermissions(copy, program.permissions());
}

bool UpdateService::startUpdater(const QString &file)
{
    const QString program = updaterProgram();
    if (!QFileInfo(program).isFile()) {
        m_log.Logger(u"M-> "_s + updaterMissingText(program), Log::Priority::Warning);
        return false;
    }
    // The path is made absolute, given native separators and wrapped in single quotes that become
    // part of the argument; for example, /opt/k/TempDownloads/a.zip becomes
    // '/opt/k/TempDownloads/a.zip'.
    const QString parameter = u'\'' + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) + u'\'';
    // The updater runs from its own directory and is not tied to this process.
    if (!QProcess::startDetached(program, { parameter }, QFileInfo(program).absolutePath())) {
        m_log.Logger(u"M-> "_s + updaterFailedText(program), Log::Priority::Warning);
        return false;
    }
    return true;
}

void UpdateService::setProxy(const QString &host, quint16 port)
{
    // An empty host means a direct connection, and port 0 becomes 80; for example, ("proxy", 0)
    // gives an HTTP proxy at proxy:80.
    m_network.setProxy(host.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy)
                                      : QNetworkProxy(QNetworkProxy::HttpProxy, host, port ? port : 80));
}

QString UpdateService::executable() const
{
    return m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
}

QString UpdateService::updaterProgram() const
{
    if (!m_updater.isEmpty())
        return m_updater;
#ifdef Q_OS_WIN
    const QString name = u"KorvanUpdater.exe"_s;
#else
    const QString name = u"korvan-updater"_s;
#endif
    // Without an override, the updater is looked for beside the executable, under the platform's
    // own name.
    return QFileInfo(executable()).dir().filePath(name);
}

QString UpdateService::startingText()
{
    return u"Ludor Korvan\u00AE ZoreZarezo gaat nu starten"_s;
}

QString UpdateService::updaterMissingText(const QString &program)
{
    return u"Het updateprogramma werd niet gevonden: "_s + QDir::toNativeSeparators(program);
}

QString UpdateService::updaterFailedText(const QString &program)
{
    return u"Het updateprogramma kon niet starten: "_s + QDir::toNativeSeparators(program);
}
