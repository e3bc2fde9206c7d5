#pragma once

#include <QDir>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

// What a test does to a program it started, as a service manager would.

// Whether askToStop() can reach the program here. On Windows the stop comes as a console event,
// which reaches only programs on the test's own console: the tests that need it skip there.
#ifdef Q_OS_UNIX
inline constexpr bool CanAskToStop = true;
#else
inline constexpr bool CanAskToStop = false;
#endif
inline constexpr const char *NoAskToStop = "no orderly stop from outside here: Windows sends it as a console event";

// Asks the program to stop in order (SIGTERM).
inline void askToStop(QProcess &p)
{
#ifdef Q_OS_UNIX
    ::kill(pid_t(p.processId()), SIGTERM);
#else
    Q_UNUSED(p);
#endif
}

// Asks the program to read its configuration again (SIGHUP); nothing where there is no SIGHUP.
inline void askToReload(QProcess &p)
{
#ifdef Q_OS_UNIX
    ::kill(pid_t(p.processId()), SIGHUP);
#else
    Q_UNUSED(p);
#endif
}

// The handles (file descriptors) this process holds now; -1 where the system does not say.
inline int openDescriptors()
{
#ifdef Q_OS_LINUX
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
#elif defined(Q_OS_WIN)
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? int(count) : -1;
#else
    return -1;
#endif
}
