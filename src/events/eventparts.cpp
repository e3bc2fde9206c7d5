/*
 * Logs a survived step's error as a warning unless it ends the unit.
 */
#include "eventparts.h"

#include "db/databaseerror.h"
#include "log/log.h"

void survived(Log &log, const std::exception &e)
{
    rethrowIfUnitEnds(e);
    log.Logger(QStringLiteral("M-> ") + errorText(e), Log::Priority::Warning);
}
