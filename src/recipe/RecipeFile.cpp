#include "RecipeFile.h"

#include "core/DiskFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecipeFile {

namespace {

const QString MetadataSteps = QStringLiteral("metadata/steps");

QString section(int step)
{
    return QStringLiteral("step") + QString::number(step);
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
    // The INI reader decodes "%41" to "A" and takes "/" and "\\" for a section's path: a name
    // written so could be another one given twice ("G%41P" is GAP, "step1/GAP" outside [step1]
    // too). Recipe names never need them.
    const auto disguised = [](const QString &name) {
        return name.contains(QLatin1Char('%')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    };
    QSet<QString> sections;
    QSet<QString> keys;
    QString current;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            if (disguised(current))
                return QStringLiteral("the section [%1] is written with %, / or \\ (it could stand for another)").arg(clipped(current));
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
        if (disguised(key))
            return QStringLiteral("the key %1 in [%2] is written with %, / or \\ (it could stand for another)")
                .arg(clipped(key), clipped(current));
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

    // A regular file only, as it is opened: not a link, a FIFO (it would wait for ever), a device
    // or a folder.
    QFile file;
    if (const QString problem = openRegularFile(file, path); !problem.isEmpty())
        return problem == QLatin1String("missing") ? noStepCount() : refuse(QStringLiteral("it is ") + problem);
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

namespace {

const QString OwnTemporaryMark = QStringLiteral(".tarvex-save-");

// The file's bytes, as the INI writer makes them: made in a private temporary file of its own,
// outside the recipe folder (whatever is at the target is never read or opened for it).
std::optional<QByteArray> iniBytes(const QList<QVariantMap> &steps)
{
    QTemporaryFile scratch;
    if (!scratch.open())
        return std::nullopt;
    scratch.close();
    {
        QSettings file(scratch.fileName(), QSettings::IniFormat);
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
        if (file.status() != QSettings::NoError)
            return std::nullopt;
    }
    QFile made(scratch.fileName());
    if (!made.open(QIODevice::ReadOnly))
        return std::nullopt;
    return made.readAll();
}

} // namespace

namespace {

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Six letters and digits nobody types, for a temporary name of the program's own.
QString randomTag()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return tag;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

std::optional<QString> placeInFolder(const QString &folder, const QString &path, QString *whyNot)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (file.startsWith(root + QLatin1Char('/')))
        return file.mid(root.size() + 1);
    // The same folder reached another way (the folder itself a link the site set up): its real
    // path, and the file's folder's.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString realParent = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    if (!realRoot.isEmpty() && !realParent.isEmpty()) {
        const QString realFile = realParent + QLatin1Char('/') + QFileInfo(file).fileName();
        if (realFile.startsWith(realRoot + QLatin1Char('/')))
            return realFile.mid(realRoot.size() + 1);
    }
    if (whyNot)
        *whyNot = QStringLiteral("%1 is not in the Recipes folder %2: recipes are saved there").arg(path, root);
    return std::nullopt;
}

bool write(const QString &path, const QList<QVariantMap> &steps, QString *errorText)
{
    const QFileInfo info(path);
    return write(info.absolutePath(), info.fileName(), steps, errorText);
}

bool write(const QString &folder, const QString &place, const QList<QVariantMap> &steps, QString *errorText)
{
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + place);
    const auto fail = [errorText](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    // Every step is taken from one open folder: the folder given, then each folder below it on the
    // way, opened without following a link. What is checked is what is written: nothing that comes
    // to stand on the way meanwhile can send the save elsewhere.
    const QStringList parts = place.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return fail(QStringLiteral("%1 is not a recipe file's name").arg(path));
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(QStringLiteral("%1 could not be written: its folder %2 cannot be opened (%3)")
                        .arg(path, folder, systemError(errno)));
    QString reached = folder;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        reached += QLatin1Char('/') + parts.at(i);
        const int next = ::openat(dir.get(), QFile::encodeName(parts.at(i)).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR))
            return fail(QStringLiteral("%1 is a symbolic link or not a folder: a recipe is not saved through it").arg(reached));
        if (next < 0)
            return fail(QStringLiteral("%1 could not be written: %2 (%3)").arg(path, reached, systemError(errno)));
        dir.reset(next);
    }
    const QByteArray name = QFile::encodeName(parts.last());

    // Only a regular file is replaced, or a name not there yet: not a link (it could lead out of
    // the folder), a folder, a FIFO (opening it would wait for ever) or a device. Nothing at the
    // target is opened: the new file is put in place by a rename, which replaces the name itself
    // and never follows it.
    struct stat old = {};
    const bool exists = ::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return fail(QStringLiteral("%1 could not be looked at: %2").arg(path, systemError(errno)));
    if (exists && S_ISLNK(old.st_mode))
        return fail(QStringLiteral("%1 is a symbolic link: a recipe is not saved through one").arg(path));
    if (exists && S_ISDIR(old.st_mode))
        return fail(QStringLiteral("%1 is a folder, not a recipe file").arg(path));
    if (exists && !S_ISREG(old.st_mode))
        return fail(QStringLiteral("%1 is not a regular file (a FIFO, a device or a socket): not saved").arg(path));

    const auto bytes = iniBytes(steps);
    if (!bytes)
        return fail(QStringLiteral("%1 was not saved: the recipe's text could not be made (no room for a working copy)").arg(path));

    // The file's own rights (a recipe replaced keeps them); a new one as the program makes files.
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Beside the target, under a name of the program's own (removeStaleSaveFiles knows it), then
    // synced, then renamed over the target.
    QByteArray temporary;
    Fd out;
    for (int attempt = 0; attempt < 20 && out.get() < 0; ++attempt) {
        temporary = QFile::encodeName(QLatin1Char('.') + parts.last() + OwnTemporaryMark + randomTag());
        out.reset(::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            break;
    }
    if (out.get() < 0)
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, systemError(errno)));
    if (!writeAll(out.get(), *bytes) || ::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) {
        const int error = errno;
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, systemError(error)));
    }
    out.reset(-1);
    if (::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(QStringLiteral("%1 could not be replaced: %2").arg(path, systemError(error)));
    }
    // In place: the save has happened. That it is on the disk too needs its folder synced.
    if (::fsync(dir.get()) != 0)
        qWarning("%s: saved, but its folder could not be synced to the disk", qPrintable(path));
    return true;
}

QStringList removeStaleSaveFiles(const QString &folder)
{
    // The temporary names this program's saves use, and nothing else: ".<name>.rcp.tarvex-save-"
    // and six random letters and digits. (A "<name>.rcp.lock" is an older save's lock.) In the
    // folder and the folders in it, where saves go too; a link to a folder is not followed.
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.[Rr][Cc][Pp]\\.tarvex-save-[A-Za-z0-9]{6}$"));
    static const QRegularExpression lock(QStringLiteral("^.+\\.rcp\\.lock$"));
    QStringList removed;
    const QDir top(folder);
    const QDateTime aMinuteAgo = QDateTime::currentDateTime().addSecs(-60);
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const QFileInfo file = files.fileInfo();
        const QString name = file.fileName();
        if (temporary.match(name).hasMatch()) {
            // Another user's program may be saving this very moment: only what has not been
            // touched for a minute is left over.
            if (file.lastModified() < aMinuteAgo && QFile::remove(file.filePath()))
                removed << top.relativeFilePath(file.filePath());
        } else if (lock.match(name).hasMatch()) {
            // Taken only when its owner is gone; letting it go removes it.
            QLockFile stale(file.filePath());
            stale.setStaleLockTime(0);
            if (stale.tryLock(0)) {
                stale.unlock();
                removed << top.relativeFilePath(file.filePath());
            }
        }
    }
    return removed;
}

} // namespace RecipeFile
