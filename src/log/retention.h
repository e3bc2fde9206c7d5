#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The gateway's own files that pile up in its directory for years: the log files in Tim/, the
// backups of the export files and the copies of an unreadable KorvanTim.xml. Those last
// modified more than `days` days before `now` are removed; the live log files never.
struct RetentionSweep
{
    int removed = 0;
    qint64 bytes = 0;
    QStringList failed; // native paths that could not be removed
};

// The retention in days from its setting: empty or not a whole number from 1 up keeps
// everything (-1).
int retentionDays(const QString &setting);

RetentionSweep removeOldFiles(const QString &programDir, const QString &exportBackups, int days, const QDateTime &now,
                              const QStringList &keep);
