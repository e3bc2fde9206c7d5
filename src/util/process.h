#pragma once

#include <QtGlobal>

class QFileInfo;

// What the operating system says about this process; each system's calls live here and nowhere
// else in the core.

// The process's resident memory in bytes; -1 where the system does not say.
qint64 residentMemoryBytes();

// Whether `file` belongs to the user this process runs as. True where files have no owner that
// a process can be compared with.
bool ownedByThisProcessUser(const QFileInfo &file);

// Whether this process runs with the administrator's rights (root).
bool runsAsAdministrator();
