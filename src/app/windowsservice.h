#pragma once

#include <QString>

// The headless gateway as a Windows service: installed and removed through the service control
// manager, started by it with --service, its stop running the orderly shutdown. Elsewhere every
// call does nothing and says so.
namespace WindowsService {

inline constexpr const char16_t *Name = u"KorvanTim";

// Registers the service (automatic start) to run this program with --service --dir `programDir`.
// Returns what to tell the operator; `ok` says whether it worked.
QString install(const QString &programDir, bool *ok);
QString remove(bool *ok);

// Connects to the service control manager when it started this process; false when it did not.
// From then on a stop from the manager asks ShutdownSignal for the shutdown.
bool connect();
// The states the manager shows: running once the gateway is ready, stopping, stopped at the end.
void running();
void stopping();
void stopped(int exitCode);

} // namespace WindowsService
