/*
 * Answers questions about the running process using each platform's own calls, with the branch
 * chosen at compile time. On a platform without a branch, the functions answer -1, true and false
 * respectively.
 */
#include "process.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#if defined(Q_OS_WIN)
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

qint64 residentMemoryBytes()
{
#if defined(Q_OS_LINUX)
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The statm fields are counted in pages, and the second is the resident set. A file with fewer
    // than two fields, or a field that is not a number, gives -1.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
    // For example, 2500 pages at a 4096-byte page size give 10240000 bytes.
    return ok ? pages * sysconf(_SC_PAGESIZE) : -1;
#elif defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return qint64(counters.WorkingSetSize);
#else
    return -1;
#endif
}

bool ownedByThisProcessUser(const QFileInfo &file)
{
#ifdef Q_OS_UNIX
    // The comparison uses the effective user id, so the answer follows the identity the process
    // actually runs as.
    return file.ownerId() == ::geteuid();
#else
    Q_UNUSED(file);
    return true;
#endif
}

bool runsAsAdministrator()
{
#if defined(Q_OS_UNIX)
    return ::geteuid() == 0;
#elif defined(Q_OS_WIN)
    return IsUserAnAdmin();
#else
    return false;
#endif
}
