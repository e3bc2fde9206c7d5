#include "shutdownsignal.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

QPointer<ShutdownSignal> instance;
std::atomic_bool asked { false };
std::mutex doneMutex;
std::condition_variable doneChanged;
bool done = false;

#if defined(Q_OS_UNIX)
int fds[2] = { -1, -1 };

constexpr char Stop = 1;
constexpr char Reload = 2;

void onSignal(int number)
{
    // Only async-signal-safe work here: one byte down the pipe wakes the event loop.
    const char byte = number == SIGHUP ? Reload : Stop;
    [[maybe_unused]] const ssize_t n = ::write(fds[0], &byte, 1);
}
#elif defined(Q_OS_WIN)
// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleEvent(DWORD type)
{
    ShutdownSignal::request();
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process when this returns (and at the latest about 5 s after a
        // close): wait for the shutdown, a little less than that.
        std::unique_lock lock(doneMutex);
        doneChanged.wait_for(lock, std::chrono::milliseconds(4500), [] { return done; });
    }
    return TRUE;
}
#endif

} // namespace

void ShutdownSignal::request()
{
    if (asked.exchange(true))
        return;
    // A queued call is safe from any thread; it runs on the instance's own.
    if (ShutdownSignal *s = instance.data())
        QMetaObject::invokeMethod(s, &ShutdownSignal::requested, Qt::QueuedConnection);
}

void ShutdownSignal::finished()
{
    {
        std::lock_guard lock(doneMutex);
        done = true;
    }
    doneChanged.notify_all();
}

ShutdownSignal::ShutdownSignal(QObject *parent)
    : QObject(parent)
{
    instance = this;
    // Asked before there was anyone to tell.
    if (asked)
        QMetaObject::invokeMethod(this, &ShutdownSignal::requested, Qt::QueuedConnection);
#if defined(Q_OS_UNIX)
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    auto *notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char byte = 0;
        if (::read(fds[1], &byte, 1) != 1)
            return;
        if (byte == Reload) {
            emit reloadRequested();
            return;
        }
        notifier->setEnabled(false); // once is enough: the shutdown is under way
        request();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#elif defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#endif
}

ShutdownSignal::~ShutdownSignal()
{
#if defined(Q_OS_UNIX)
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
#elif defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#endif
}
