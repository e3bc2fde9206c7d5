#pragma once

#include "log/log.h"

#include <QByteArray>
#include <QString>

// What the service manager learns from the gateway: start-up done, the lamps in words, shutdown
// and the watchdog's keep-alive. systemd gets them all; Windows' service control manager, which
// has no status text and no watchdog, gets running and stopping. Where the gateway was not
// started by either, every call does nothing.
class ServiceNotifier
{
public:
    ServiceNotifier();

    void ready(const QString &status);
    // Sent only when it differs from the last status sent.
    void status(const QString &status);
    void stopping();
    // Only when the unit asks for a watchdog.
    void watchdog();

private:
    void notify(const QByteArray &state);

    bool m_watchdog = false;
    bool m_ready = false;
    QString m_status;
};

// The lamps in words: "database up, listener on port 2000, host 10.0.0.5".
QString serviceStatus(bool databaseUp, bool listenerOn, int port, const QString &host, const QString &pair = {});

// Whether standard output is connected to the journal (`JOURNAL_STREAM` names its device and inode).
bool stdoutIsJournal();
// The prefix the journal reads a line's priority from: "<3>", "<4>" or "<6>".
QByteArray journalPrefix(Log::Priority priority);
