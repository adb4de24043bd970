#pragma once

// What every fuzz target needs around the library: one QCoreApplication for the whole run, Qt's
// and our log lines kept off the terminal (libFuzzer's own output is what matters), and files in
// a scratch folder for the readers that take a path.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace FuzzSupport {

inline void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Called once from LLVMFuzzerInitialize.
inline void start()
{
    static int argc = 1;
    static char name[] = "tarvex-fuzz";
    static char *argv[] = {name, nullptr};
    // Kept to the end of the run, reachable from here: not a leak.
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
    qInstallMessageHandler(&discardMessage);
}

// A folder of this run under TMPDIR (scripts/fuzz points that at its scratch folder); removed
// at a normal end, left behind after a crash.
inline const QString &scratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarvex-fuzz-XXXXXX"));
    static const QString path = folder.path();
    if (!folder.isValid()) {
        std::fprintf(stderr, "no scratch folder under %s\n", qPrintable(QDir::tempPath()));
        std::abort();
    }
    return path;
}

// The input as a new file with the given suffix. Every input gets a name of its own: QSettings
// keeps files it has read in a cache and would take a rewrite of the same name, size and
// modification time for the file it already knows.
inline QString writeFile(const uint8_t *data, size_t size, const char *suffix)
{
    static quint64 counter = 0;
    const QString path = scratchFolder() + QStringLiteral("/input-%1%2").arg(++counter).arg(QLatin1String(suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

// A property of the code under test that does not hold: a crash libFuzzer keeps the input of.
inline void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", what);
        std::abort();
    }
}

// Keeps results from being optimised away.
template <typename T>
inline void use(const T &value)
{
    asm volatile("" : : "r"(&value) : "memory");
}

// The board's bytes as the serial link hands them on: one character per byte (Latin-1).
inline QString answer(const uint8_t *data, size_t size)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace FuzzSupport
