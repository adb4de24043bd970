#include "RecipeFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QSettings>
#include <QTemporaryFile>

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

// The value as the INI reader gives it, when it is one plain text: a list ("1,5") or an "@" type
// ("@Rect(...)", "@Invalid()") is not a recipe value.
std::optional<QString> plainText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// For messages: the start of a long text.
QString clipped(const QString &text)
{
    constexpr int Shown = 40;
    return text.size() <= Shown ? text : text.left(Shown) + QStringLiteral("...");
}

// The text after "key=" in the file's [section], as written, for naming a value the INI reader
// did not give as one text.
QString rawValue(const QByteArray &bytes, const QString &section, const QString &key)
{
    bool inSection = false;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (inSection && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QStringLiteral("?");
}

// What the INI reader would settle without a word: bytes that are not UTF-8 (it would drop or
// change them, and a save would write them back changed), a section given twice, or a key given
// twice in a section (it would take the last). Named; nothing when there is none.
std::optional<QString> silentlySettled(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("it holds bytes that are not UTF-8 text (a value would be read changed)");
    QSet<QString> sections;
    QSet<QString> keys;
    QString current;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            if (sections.contains(current))
                return QStringLiteral("the section [%1] is given twice").arg(clipped(current));
            sections.insert(current);
            keys.clear();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        // Keys are taken in any case: "gap" and "GAP" are one key.
        const QString key = line.left(equals).trimmed().toUpper();
        if (keys.contains(key))
            return QStringLiteral("%1 is given twice in [%2]").arg(clipped(key), clipped(current));
        keys.insert(key);
    }
    return std::nullopt;
}

} // namespace

Contents read(const QString &path)
{
    Contents contents;
    const auto refuse = [&contents](const QString &problem) {
        contents.steps.clear();
        contents.problem = problem;
        return contents;
    };
    const auto noStepCount = [&refuse, &contents] {
        contents.noStepCount = true;
        return refuse(QStringLiteral("no step count found"));
    };

    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return noStepCount();
    if (file.size() > MaxFileBytes)
        return refuse(QStringLiteral("the file is larger than %1 MB").arg(MaxFileBytes / (1024 * 1024)));
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    file.close();
    if (bytes.size() > MaxFileBytes)
        return refuse(QStringLiteral("the file is larger than %1 MB").arg(MaxFileBytes / (1024 * 1024)));
    contents.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (const auto problem = silentlySettled(bytes))
        return refuse(*problem);

    // The INI reader takes a file: it gets a private copy of the bytes just read, so what is
    // checked and loaded is what was hashed, whatever happens to the file meanwhile.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return refuse(QStringLiteral("it could not be read (no room for a working copy)"));
    copy.close();
    QSettings ini(copy.fileName(), QSettings::IniFormat);

    const QVariant countValue = ini.value(MetadataSteps);
    if (!countValue.isValid())
        return noStepCount();
    const QString countText = plainText(countValue).value_or(QString()).trimmed();
    bool isNumber = false;
    const qlonglong count = countText.toLongLong(&isNumber);   // no wrap: out of range is not a number
    if (!isNumber || count < 1 || count > MaxSteps)
        return refuse(QStringLiteral("its step count %1 is not a whole number from 1 to %2")
                          .arg(countText.isEmpty() ? QStringLiteral("(blank or not one value)") : clipped(countText))
                          .arg(MaxSteps));

    contents.steps.reserve(int(count));
    for (int i = 1; i <= int(count); ++i) {
        QVariantMap step;
        ini.beginGroup(section(i));
        const QStringList keys = ini.childKeys();
        for (const QString &key : keys) {
            if (key.size() > MaxTextLength)
                return refuse(QStringLiteral("step %1 has a key of %2 characters (at most %3)")
                                  .arg(i).arg(key.size()).arg(MaxTextLength));
            const QVariant value = ini.value(key);
            const auto text = plainText(value);
            if (!text)
                return refuse(QStringLiteral("step %1: %2 is \"%3\", which is not one value")
                                  .arg(i).arg(key.toUpper(), clipped(rawValue(bytes, section(i), key))));
            if (text->size() > MaxTextLength)
                return refuse(QStringLiteral("step %1: %2 has a value of %3 characters (at most %4)")
                                  .arg(i).arg(key.toUpper()).arg(text->size()).arg(MaxTextLength));
            step.insert(key.toUpper(), *text);
        }
        ini.endGroup();
        contents.steps.append(step);
    }
    return contents;
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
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
