/*
 * Ties the headless program to the Windows service control manager. install and remove create or
 * delete the service entry and return a message for the operator. connect, running, stopping and
 * stopped follow one run of a started service: connect starts the manager's dispatcher on its own
 * thread and waits on a promise until serviceMain has registered onControl, or until the
 * dispatcher fails. Those calls share the status handle, status record, thread, promise and stop
 * event, and stopped must come last, as its event lets serviceMain and the dispatcher thread
 * return. On other systems each call refuses or does nothing.
 */
#include "windowsservice.h"

#include "shutdownsignal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>

#include <future>
#include <thread>
#endif

using namespace Qt::Literals::StringLiterals;

#ifdef Q_OS_WIN
namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Formats the thread's last Win32 error as "message (code)"; the message is empty when none is
// found. It must run before any other call can reset that error.
QString lastError()
{
    const DWORD code = GetLastError();
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString();
    LocalFree(text);
    return u"%1 (%2)"_s.arg(message).arg(code);
}

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status {};
std::thread dispatcher;
std::promise<bool> connected;
HANDLE stoppedEvent = nullptr;

// Does nothing before a handle is registered. Stop and shutdown are accepted only while running,
// and a nonzero exit code goes out as a service-specific error. The checkpoint grows with each
// pending report and is zero when running or stopped.
void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0)
{
    if (!statusHandle)
        return;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    status.dwWaitHint = waitHint;
    status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : status.dwCheckPoint + 1;
    SetServiceStatus(statusHandle, &status);
}

// Runs on the dispatcher's thread: it only reports stop-pending and hands the shutdown itself to
// the main thread through ShutdownSignal.
DWORD WINAPI onControl(DWORD control, DWORD, void *, void *)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, NO_ERROR, 30000);
        ShutdownSignal::request();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Runs on the dispatcher's thread; the gateway runs on the main thread meanwhile.
void WINAPI serviceMain(DWORD, wchar_t **)
{
    // The start stays pending, with a 30-second hint, until running() reports the gateway ready.
    statusHandle = RegisterServiceCtrlHandlerExW(reinterpret_cast<const wchar_t *>(WindowsService::Name), onControl, nullptr);
    if (!statusHandle) {
        connected.set_value(false);
        return;
    }
    report(SERVICE_START_PENDING, NO_ERROR, 30000);
    connected.set_value(true);
    // serviceMain must not return while the service runs; stopped() sets this event after the
    // final report.
    WaitForSingleObject(stoppedEvent, INFINITE);
}

} // namespace

namespace WindowsService {

QString install(const QString &programDir, bool *ok)
{
    *ok = false;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!manager)
        return u"Service control manager not reachable: "_s + lastError();
    // With its drive: the service starts in the system directory, where a rooted path would
    // mean another drive.
    const QString canonical = QFileInfo(programDir).canonicalFilePath();
    // Both paths are quoted so that spaces survive. When canonicalFilePath fails, for example
    // because the directory does not exist, the path is kept as given.
    const QString command = u"\"%1\" --service --dir \"%2\""_s.arg(
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
        QDir::toNativeSeparators(canonical.isEmpty() ? programDir : canonical));
    const std::wstring name = wide(QString::fromUtf16(Name));
    // The dependency list ends with an empty name, hence the double terminator: Tcpip starts
    // before this service.
    SC_HANDLE service = CreateServiceW(manager, name.c_str(), L"Korvan TIM gateway", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       wide(command).c_str(), nullptr, nullptr, L"Tcpip\0\0", nullptr, nullptr);
    QString result;
    if (!service) {
        result = u"Service not installed: "_s + lastError();
    } else {
        SERVICE_DESCRIPTIONW description { const_cast<wchar_t *>(
            L"Gateway between the taxi-dispatch database and the TIM vehicle host (RAMSERV).") };
        ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
        // Restarted by the manager after a crash, as systemd does on Linux.
        SC_ACTION restart { SC_ACTION_RESTART, 5000 };
        // One action, a restart 5000 ms after a failure; the failure count resets after 86400
        // seconds.
        SERVICE_FAILURE_ACTIONSW failure { 86400, nullptr, nullptr, 1, &restart };
        ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
        CloseServiceHandle(service);
        result = u"Service %1 installed: %2\nStart it with: sc start %1"_s.arg(QString::fromUtf16(Name), command);
        *ok = true;
    }
    CloseServiceHandle(manager);
    return result;
}

QString remove(bool *ok)
{
    *ok = false;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return u"Service control manager not reachable: "_s + lastError();
    const std::wstring name = wide(QString::fromUtf16(Name));
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), DELETE);
    QString result;
    if (!service) {
        result = u"Service not removed: "_s + lastError();
    } else {
        *ok = DeleteService(service);
        // lastError is read before CloseServiceHandle can overwrite the thread's error.
        result = *ok ? u"Service %1 removed"_s.arg(QString::fromUtf16(Name)) : u"Service not removed: "_s + lastError();
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

bool connect()
{
    // Manual-reset and unsignalled, so it stays set once stopped() sets it.
    stoppedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::future<bool> answer = connected.get_future();
    // The dispatcher keeps its thread until the service has stopped, so it gets one of its own.
    dispatcher = std::thread([] {
        // Static and mutable because the table entry takes a non-const pointer that the dispatcher
        // uses for its whole run.
        static wchar_t name[] = L"KorvanTim";
        const SERVICE_TABLE_ENTRYW table[] = { { name, serviceMain }, { nullptr, nullptr } };
        // Fails at once when the manager did not start this process, for example when it is run
        // from a console.
        if (!StartServiceCtrlDispatcherW(table))
            connected.set_value(false);
    });
    if (answer.get())
        return true;
    // The failed dispatcher thread has ended its work; joining it leaves no joinable thread
    // behind.
    dispatcher.join();
    return false;
}

void running()
{
    report(SERVICE_RUNNING);
}

void stopping()
{
    report(SERVICE_STOP_PENDING, NO_ERROR, 30000);
}

void stopped(int exitCode)
{
    // Not a service: there is no dispatcher thread to end.
    if (!statusHandle)
        return;
    report(SERVICE_STOPPED, DWORD(exitCode));
    SetEvent(stoppedEvent);
    dispatcher.join();
}

} // namespace WindowsService

#else

namespace WindowsService {

QString install(const QString &, bool *ok)
{
    *ok = false;
    return u"Windows services exist only on Windows; on Linux install the package's korvantim.service"_s;
}

QString remove(bool *ok)
{
    // Same refusal as install.
    return install({}, ok);
}

bool connect()
{
    return false;
}

void running() {}
void stopping() {}
void stopped(int) {}

} // namespace WindowsService

#endif
