#include "RecipeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

namespace RecipeFile {

namespace {

const QString MetadataSteps = QStringLiteral("metadata/steps");

QString section(int step)
{
    return QStringLiteral("step") + QString::number(step);
}

// The rename that put the new file in place is only durable once its folder is on the disk too.
bool syncFolder(const QString &path)
{
    const int fd = ::open(QFileInfo(path).absolutePath().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

std::optional<QList<QVariantMap>> read(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QSettings file(path, QSettings::IniFormat);
    bool isNumber = false;
    const int count = file.value(MetadataSteps, -1).toInt(&isNumber);
    if (!isNumber || count < 1)
        return std::nullopt;

    QList<QVariantMap> steps;
    for (int i = 1; i <= count; ++i) {
        QVariantMap step;
        file.beginGroup(section(i));
        const QStringList keys = file.childKeys();
        for (const QString &key : keys)
            step.insert(key.toUpper(), file.value(key).toString());
        file.endGroup();
        steps.append(step);
    }
    return steps;
}

bool write(const QString &path, const QList<QVariantMap> &steps, QString *errorText)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        if (errorText)
            *errorText = QStringLiteral("%1 is a folder, not a recipe file").arg(path);
        return false;
    }
    {
        QSettings file(path, QSettings::IniFormat);
        file.setAtomicSyncRequired(true);   // through a temporary file and a rename, never in place
        file.clear();
        file.setValue(MetadataSteps, steps.size());
        for (int k = 0; k < steps.size(); ++k) {
            file.beginGroup(section(k + 1));
            const QVariantMap &step = steps.at(k);
            for (auto it = step.cbegin(); it != step.cend(); ++it)
                file.setValue(it.key(), it.value());
            file.endGroup();
        }
        file.sync();
        if (file.status() != QSettings::NoError) {
            if (errorText)
                *errorText = QStringLiteral("%1 could not be written (folder missing or read-only, or disk full)")
                                 .arg(path);
            return false;
        }
    }
    if (!syncFolder(path)) {
        if (errorText)
            *errorText = QStringLiteral("%1 was written but its folder could not be synced to the disk").arg(path);
        return false;
    }
    return true;
}

QStringList removeStaleSaveFiles(const QString &folder)
{
    static const QRegularExpression temporary(QStringLiteral("^.+\\.rcp\\.[A-Za-z0-9]{6}$"));
    static const QRegularExpression lock(QStringLiteral("^.+\\.rcp\\.lock$"));
    QStringList removed;
    const QDir dir(folder);
    const QDateTime aMinuteAgo = QDateTime::currentDateTime().addSecs(-60);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = file.fileName();
        // The six random characters of a temporary name; a suffix of six small letters is far
        // more likely a name someone gave ("run.rcp.backup"), and is left alone.
        static const QRegularExpression ownWord(QStringLiteral("\\.[a-z]{6}$"));
        if (temporary.match(name).hasMatch() && !ownWord.match(name).hasMatch()) {
            // Another user's program may be saving this very moment: only what has not been
            // touched for a minute is left over.
            if (file.lastModified() < aMinuteAgo && QFile::remove(file.filePath()))
                removed << name;
        } else if (lock.match(name).hasMatch()) {
            // Taken only when its owner is gone; letting it go removes it.
            QLockFile stale(file.filePath());
            stale.setStaleLockTime(0);
            if (stale.tryLock(0)) {
                stale.unlock();
                removed << name;
            }
        }
    }
    return removed;
}

} // namespace RecipeFile
