/*
 * Turns the retention setting into days and deletes aged gateway files. removeOldFiles walks three
 * directories, each with its own name patterns. It removes every file last modified before now
 * minus days, unless its bare name is in keep. It counts the removed files and their bytes and
 * collects the paths it could not remove. A days value below 1, as retentionDays gives for an
 * unusable setting, removes nothing.
 */
#include "retention.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

int retentionDays(const QString &setting)
{
    bool ok = false;
    const int days = setting.trimmed().toInt(&ok);
    // "0" and "-5" parse as numbers but still give -1, the same as text.
    return ok && days >= 1 ? days : -1;
}

RetentionSweep removeOldFiles(const QString &programDir, const QString &exportBackups, int days, const QDateTime &now,
                              const QStringList &keep)
{
    RetentionSweep sweep;
    if (days < 1)
        return sweep;
    const QDateTime before = now.addDays(-days);
    const QDir dir(programDir);
    const struct
    {
        QString path;
        QStringList patterns;
    } places[] = {
        { dir.filePath(u"Tim"_s), { u"*.TXT"_s } },
        { exportBackups, { u"*.xml"_s } },
        { programDir, { u"KorvanTim.onleesbaar-*.xml"_s } },
    };
    for (const auto &place : places) {
        QDirIterator it(place.path, place.patterns, QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QFileInfo file = it.nextFileInfo();
            // A file modified exactly at the cutoff is kept.
            if (keep.contains(file.fileName()) || file.lastModified() >= before)
                continue;
            const qint64 size = file.size();
            if (QFile::remove(file.absoluteFilePath())) {
                ++sweep.removed;
                sweep.bytes += size;
            } else {
                sweep.failed << QDir::toNativeSeparators(file.absoluteFilePath());
            }
        }
    }
    return sweep;
}
