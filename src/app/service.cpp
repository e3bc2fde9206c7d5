/*
 * Tells the service manager about the gateway's life: ready once, status text only after that and
 * only when it changes, stopping, and watchdog pings when systemd asked for them. Without systemd,
 * notify() ignores its input. The free functions put the lamps into words and decide whether log
 * lines need a journal priority prefix.
 */
#include "service.h"

#include "windowsservice.h"

#ifdef KORVAN_WITH_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

ServiceNotifier::ServiceNotifier()
{
#ifdef KORVAN_WITH_SYSTEMD
    // A positive result means the unit set a watchdog for this process; zero or an error leaves
    // keep-alives off.
    m_watchdog = sd_watchdog_enabled(0, nullptr) > 0;
#endif
}

void ServiceNotifier::notify(const QByteArray &state)
{
#ifdef KORVAN_WITH_SYSTEMD
    sd_notify(0, state.constData());
#else
    Q_UNUSED(state);
#endif
}

void ServiceNotifier::ready(const QString &status)
{
    // Later calls send nothing, so READY=1 goes out once.
    if (m_ready)
        return;
    m_ready = true;
    m_status = status;
    notify("READY=1\nSTATUS=" + status.toUtf8());
    WindowsService::running();
}

void ServiceNotifier::status(const QString &status)
{
    // Before ready nothing is sent, so no status precedes READY=1.
    if (!m_ready || status == m_status)
        return;
    m_status = status;
    notify("STATUS=" + status.toUtf8());
}

void ServiceNotifier::stopping()
{
    notify("STOPPING=1");
    WindowsService::stopping();
}

void ServiceNotifier::watchdog()
{
    if (m_watchdog)
        notify("WATCHDOG=1");
}

QString serviceStatus(bool databaseUp, bool listenerOn, int port, const QString &host, const QString &pair)
{
    return (databaseUp ? u"database up, "_s : u"database down, "_s)
         + (listenerOn ? u"listener on port "_s + QString::number(port) : u"listener off"_s)
         + (host.isEmpty() ? u", no host"_s : u", host "_s + host) + (pair.isEmpty() ? QString() : u", "_s + pair);
}

bool stdoutIsJournal()
{
#ifdef Q_OS_UNIX
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    struct stat st {};
    if (colon <= 0 || fstat(1, &st) != 0)
        return false;
    // JOURNAL_STREAM holds "device:inode"; "8:12345" matches only when fd 1 has st_dev 8 and
    // st_ino 12345.
    return stream.left(colon).toULongLong() == quint64(st.st_dev) && stream.mid(colon + 1).toULongLong() == quint64(st.st_ino);
#else
    return false;
#endif
}

QByteArray journalPrefix(Log::Priority priority)
{
    return '<' + QByteArray::number(int(priority)) + '>';
}
