#pragma once

#include <QObject>

// Turns the system's requests to stop into a Qt signal on the event loop, so that a service
// manager, a console or an operator's Ctrl-C ends the gateway through the orderly shutdown:
// SIGTERM and SIGINT on Unix; on Windows the console's Ctrl-C, Ctrl-Break, close, log-off and
// shutdown, and the service control manager's stop (through request()). SIGHUP, the request to
// read the configuration again, becomes reloadRequested().
class ShutdownSignal : public QObject
{
    Q_OBJECT
public:
    explicit ShutdownSignal(QObject *parent = nullptr);
    ~ShutdownSignal() override;

    // Asks the living instance to emit requested(), from any thread; once is enough.
    static void request();
    // Tells a waiting Windows console handler that the shutdown is done and the process may end.
    static void finished();

signals:
    void requested();
    void reloadRequested();
};
