// What the program writes, on a disk that will not take it: a full one, a read-only one, and
// another operator's folder and files without group write. Each writer's place in the data root is
// a small tmpfs of this test's own, in a mount namespace of its own (nothing of the machine's is
// touched); the real window runs against the board simulator. Each failure is said once, as an
// alarm (a save's in its box), and the poll cycle goes on.
#include "support/WindowRig.h"
#include "support/WorkedRun.h"

#include "core/Logger.h"
#include "core/Paths.h"
#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "records/AlarmRecord.h"
#include "records/RunHistory.h"
#include "process/RunRecorder.h"
#include "ui/RunHistoryModel.h"
#include "ui/RunHistoryView.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The other operator's user and group, and the files of theirs the writers meet.
constexpr uid_t OtherOperator = 4242;

// A mount namespace of the test's own, entered before any thread starts: empty when entered,
// else why not.
QString enterPrivateMounts()
{
    if (::geteuid() != 0)
        return QStringLiteral("not run as root: no tmpfs can be mounted for the test");
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
    // Made private, so that what the test mounts never reaches the machine's own mounts. Where
    // "/" is no mount point (a chroot) it cannot be, and nothing is mounted.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("the mounts cannot be made private here (%1; in a chroot \"/\" is no mount point): nothing "
                              "is mounted, so that nothing reaches the machine's own mounts")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

QString g_noMounts;

// The rights that let root write whatever it finds, taken from (or given back to) this thread:
// the program's writers run on it, and then meet files as any user meets them.
bool fileOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (on)
            data[cap / 32].effective |= 1u << (cap % 32);
        else
            data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Fills the file system the folder is on, to the last byte.
bool fill(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/ballast")).constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(64 * 1024, 'x');
    for (int size : {64 * 1024, 4096, 1}) {
        while (::write(fd, chunk.constData(), size_t(size)) == size) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

const QByteArray OldRecipe = "[metadata]\nsteps=1\n\n[step1]\nPWR=111\n";

} // namespace

class TestWriteFailures : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void eachFailureIsSaidOnceAndPollingGoesOn_data();
    void eachFailureIsSaidOnceAndPollingGoesOn();

private:
    bool mountTmpfs(const QString &folder);
    QStringList m_mounted;
};

bool TestWriteFailures::mountTmpfs(const QString &folder)
{
    if (!QDir().mkpath(folder)
        || ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
        return false;
    m_mounted.prepend(folder);
    return true;
}

void TestWriteFailures::cleanup()
{
    fileOverride(true);
    Logger::clean();
    for (const QString &folder : std::as_const(m_mounted))
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    m_mounted.clear();
}

void TestWriteFailures::eachFailureIsSaidOnceAndPollingGoesOn_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("reason");   // as the system says it
    const QList<QPair<QString, QString>> conditions{{QStringLiteral("full"), QStringLiteral("No space left on device")},
                                                    {QStringLiteral("read-only"), QStringLiteral("Read-only file system")},
                                                    {QStringLiteral("foreign"), QStringLiteral("Permission denied")}};
    for (const auto &[condition, reason] : conditions) {
        for (const char *writer : {"run record", "alarm record", "log", "trends", "export", "recipe save"})
            QTest::newRow(qPrintable(condition + QStringLiteral(", ") + QLatin1String(writer)))
                << condition << QString::fromLatin1(writer) << reason;
    }
}

void TestWriteFailures::eachFailureIsSaidOnceAndPollingGoesOn()
{
    QFETCH(QString, condition);
    QFETCH(QString, writer);
    QFETCH(QString, reason);
    if (writer == QLatin1String("trends"))
        QSKIP("the trends are kept in memory only: the program writes no trend file that could fail");
    if (!g_noMounts.isEmpty())
        QSKIP(qPrintable(g_noMounts));

    // The writer's own folder in the data root: a tmpfs of a megabyte; the log folder one too
    // (the alarms of this row alone, whatever other tests record).
    const QString root = QStringLiteral(TARVEX_DATA_ROOT_FOR_TESTS);
    const QDate today = QDate::currentDate();
    struct Place
    {
        QString folder;
        QStringList files;   // what is there already
    };
    const Place place = writer == QLatin1String("run record")    ? Place{root + QStringLiteral("/history"), {"runs.jsonl"}}
                        : writer == QLatin1String("export")      ? Place{root + QStringLiteral("/exports"), {"RunHistory.csv"}}
                        : writer == QLatin1String("recipe save") ? Place{Paths::recipeDir(), {"shared.rcp"}}
                                                                 : Place{Paths::logDir(), {AlarmRecords::fileName(today), Logger::fileName(today)}};
    const QString &folder = place.folder;
    QVERIFY2(mountTmpfs(Paths::logDir()), std::strerror(errno));
    if (folder != Paths::logDir())
        QVERIFY2(mountTmpfs(folder), std::strerror(errno));
    if (writer == QLatin1String("export")) {
        // A history of a few runs, as a new tool has: the whole export fits in the writer's
        // buffer, and only its last step can find the disk full.
        QVERIFY2(mountTmpfs(root + QStringLiteral("/history")), std::strerror(errno));
        const RunHistory history(root + QStringLiteral("/history"));
        for (int i = 0; i < 3; ++i) {
            RunRecord run;
            run.started = QDateTime::currentDateTime().addSecs(-600 + i * 100);
            run.ended = run.started.addSecs(60);
            run.recipeName = QStringLiteral("etch.rcp");
            run.completed = true;
            QVERIFY(history.append(run));
        }
    }
    const QString recipe = folder + QStringLiteral("/shared.rcp");
    const QString csv = folder + QStringLiteral("/RunHistory.csv");
    for (const QString &name : place.files)
        QVERIFY(writeFile(folder + QLatin1Char('/') + name, name == QLatin1String("shared.rcp") ? OldRecipe
                                                            : name == QLatin1String("RunHistory.csv") ? QByteArray("the last export\n")
                                                                                                      : QByteArray()));
    if (condition == QLatin1String("foreign")) {
        // Made by another operator, without group write: their folder, their files.
        for (const QString &name : place.files)
            QCOMPARE(::chown(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), OtherOperator, OtherOperator), 0);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), OtherOperator, OtherOperator), 0);
        // Foreign before the program first opens them: a file it opened earlier stays writable
        // (an alarm the start raises, a slow board under load, opens the day's alarm record).
        QVERIFY(fileOverride(false));
    }

    BoxWatcher boxes;
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    QVERIFY(rig.waitForPolling());
    if (writer == QLatin1String("run record"))
        rig.window->runRecorder()->setExpectedDuration([] { return 61.04; });

    // The disk turns against the writer.
    if (condition == QLatin1String("full"))
        QVERIFY(fill(folder));
    else if (condition == QLatin1String("read-only"))
        QVERIFY2(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0,
                 std::strerror(errno));
    const int from = rig.sim.now();

    // What the writer writes, twice where it could say it twice.
    AlarmLog *alarms = rig.window->alarmLog();
    QString source;
    QString said;
    if (writer == QLatin1String("run record")) {
        source = AlarmCatalogue::HistoryWrite;
        said = QStringLiteral("Run records cannot be written: ");
        const QString why = WorkedRun::run(rig, 120000);   // the run itself goes on, and completes
        QVERIFY2(why.isEmpty(), qPrintable(why + " | " + boxes.boxes.join('\n')));
        QCOMPARE(rig.window->historyView()->model()->rowCount(), 0);   // not shown as if recorded
    } else if (writer == QLatin1String("alarm record")) {
        source = AlarmCatalogue::JournalWrite;
        said = QStringLiteral("The alarm record cannot be written: ");
        // A full disk still takes what fits in the record file's last page: alarms come until one
        // does not fit, and then twice more (it is said once).
        int after = 0;
        for (int i = 0; i < 60 && after < 2; ++i) {
            if (alarms->isActive(AlarmCatalogue::JournalWrite))
                ++after;
            QVERIFY(rig.sim.control(QStringLiteral("estop on")));
            QTRY_VERIFY(alarms->isActive(AlarmCatalogue::EmergencyStop));
            QVERIFY(rig.sim.control(QStringLiteral("estop off")));
            QTRY_VERIFY(!alarms->isActive(AlarmCatalogue::EmergencyStop));
        }
        QCOMPARE(after, 2);
    } else if (writer == QLatin1String("log")) {
        source = AlarmCatalogue::LogWrite;
        said = QStringLiteral("The log cannot be written: ");
        Logger::init(folder);
        for (int i = 0; i < 200; ++i) {
            Logger::info(QStringLiteral("line %1 ").arg(i) + QString(100, QLatin1Char('.')));
            QTest::qWait(2);
        }
    } else if (writer == QLatin1String("export")) {
        source = AlarmCatalogue::ExportWrite;
        said = QStringLiteral("The run history could not be exported to ");
        QSignalSpy exported(rig.window->historyView(), &RunHistoryView::exported);
        rig.window->historyView()->exportTo(csv);
        QTRY_COMPARE(exported.count(), 1);
        QCOMPARE(exported.first().at(0).toInt(), -1);
        QCOMPARE(readAll(csv), QByteArray("the last export\n"));
    } else {
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("new.rcp")), "[metadata]\nsteps=1\n\n[step1]\nPWR=222\n"));
        rig.window->OpenRecipeFileSelected(elsewhere.filePath(QStringLiteral("new.rcp")));
        rig.window->SaveRecipeFileSelected(recipe);
        QTRY_COMPARE(boxes.boxes.filter(QStringLiteral("Save Error|")).size(), 1);
        const QString box = boxes.boxes.filter(QStringLiteral("Save Error|")).first();
        QVERIFY2(box.contains(reason), qPrintable(box));
        QCOMPARE(readAll(recipe), OldRecipe);   // the old one as it was
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("ballast"));
        QCOMPARE(left, QStringList{QStringLiteral("shared.rcp")});
    }
    QVERIFY(rig.waitForCycles(2));   // the poll cycle after it

    if (!source.isEmpty()) {
        QStringList entries;
        for (int i = 0; i < alarms->size(); ++i) {
            if (alarms->entry(i).source == source)
                entries << alarms->entry(i).text;
        }
        QVERIFY2(entries.size() == 1, qPrintable(entries.join('\n')));
        QVERIFY2(entries.first().startsWith(said) && entries.first().contains(reason), qPrintable(entries.first()));
    }
    // Room again: the next line, the next alarm written, and the alarm clears (it stays listed
    // until acknowledged).
    if (condition == QLatin1String("full") && (writer == QLatin1String("log") || writer == QLatin1String("alarm record"))) {
        QVERIFY(QFile::remove(folder + QStringLiteral("/ballast")));
        if (writer == QLatin1String("log")) {
            Logger::info(QStringLiteral("room again"));
        } else {
            QVERIFY(rig.sim.control(QStringLiteral("estop on")));
            QTRY_VERIFY(alarms->isActive(AlarmCatalogue::EmergencyStop));
        }
        QTRY_VERIFY(!alarms->isActive(source));
    }
    // The program went on reading the board throughout.
    QVERIFY2(rig.sim.longestQuiet(from) < 1000, qPrintable(QString::number(rig.sim.longestQuiet(from))));
    QCOMPARE(rig.window->mainState(), QStringLiteral("Polling"));
    fileOverride(true);
}

int main(int argc, char **argv)
{
    g_noMounts = enterPrivateMounts();   // before any thread: the namespace is the process's
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWriteFailures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writefailures.moc"
