// Recipe files on a real temporary folder: the exact bytes, case, order, and failed saves.
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLockFile>
#include <QSysInfo>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, because readAll() on a QFile that is not open
// returns no bytes. A comparison with expected text then fails instead of crashing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The old contents are dropped by Truncate, and the QFile destructor flushes and closes the file
// on return, so a caller can read, copy or age the file straight afterwards.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(contents);
}

// TESTS_DATA_DIR has to be defined as a string literal: the compiler joins it to the file name
// before QStringLiteral sees it.
QString fixture()
{
    return QStringLiteral(TESTS_DATA_DIR "/two-step.rcp");
}

// A folder in which no file can be created or replaced, whoever runs the test: read-only bits
// for a normal user, the immutable attribute for root (who ignores the bits).
class LockedFolder
{
public:
    // The folder must already exist. The lock lasts as long as the object, so callers limit it
    // with a block, and they ask isLocked() before relying on it because both ways of locking can
    // fail.
    explicit LockedFolder(const QString &path) : m_path(path)
    {
        if (::geteuid() != 0) {
            // Mode 0555 leaves reading and entering allowed, so the files inside can still be
            // opened, but no entry can be added, renamed or removed.
            m_locked = ::chmod(path.toLocal8Bit().constData(), 0555) == 0;
            return;
        }
        // The descriptor stays open for the destructor, which needs it to clear the attribute
        // again. It also records which way was taken: -1 means the permission bits were used.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The flags are read first and only one bit is added, so other attributes of the
            // folder survive both the locking and the unlocking.
            flags |= FS_IMMUTABLE_FL;
            m_locked = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Undoes the lock by the way it was made. Without this the QTemporaryDir around the folder
    // could not delete it, and a later save in the same test would still be refused.
    ~LockedFolder()
    {
        if (m_fd >= 0) {
            int flags = 0;
            if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(m_fd);
        } else {
            ::chmod(m_path.toLocal8Bit().constData(), 0755);
        }
    }
    bool isLocked() const { return m_locked; }

private:
    // Kept for the destructor's chmod, which works by path because no descriptor is opened for a
    // normal user.
    QString m_path;
    int m_fd = -1;
    // Stays false when chmod, open or either ioctl fails, for instance on a file system without
    // the immutable attribute. The test is then skipped rather than failed.
    bool m_locked = false;
};

// A refused file changes nothing of the recipe in hand: its steps stay.
void loadingLeavesTheRecipeInHand(const QString &refused)
{
    PlasmaRecipe recipe;
    recipe.setFilePath(fixture());
    QVERIFY(recipe.load());
    // Held as a separate value, so the comparison after the refused load is with the steps as they
    // were and not with the recipe's current ones.
    const QList<QVariantMap> before = recipe.stepList();
    recipe.setFilePath(refused);
    QVERIFY(!recipe.load());
    QCOMPARE(recipe.stepList(), before);
}

} // namespace

// QtTest runs each private slot as a test, apart from the slots ending in _data, which it pairs by
// name with the test of the same name and calls first to fill its table. The class has no fields,
// so no test depends on what another one left behind.
class TestRecipeFile : public QObject
{
    Q_OBJECT
private slots:
    void exampleLoadsToItsSteps();
    void exampleSavesBackToTheSameBytes();
    void keysAreReadInAnyCaseAndStoredUpperCase();
    void missingStepSectionLoadsEmpty();
    void tenStepsAreWrittenInTextOrderAndReadInNumberOrder();
    void savingOverALongerRecipeDropsTheSurplus();
    void numbersAreWrittenInTheirShortestForm();
    void emptyRecipeWritesOnlyTheCount();
    void filesWithoutAUsableStepCountAreRefused_data();
    void filesWithoutAUsableStepCountAreRefused();
    void aRecipeAtTheStepBoundOpens();
    void valuesThatAreNotOneTextAreRefused_data();
    void valuesThatAreNotOneTextAreRefused();
    void aHugeFileIsRefusedUnread();
    void theFingerprintIsOfTheBytesRead();
    void failedSaveReportsAndKeepsTheOldFile();
    void failedSaveToImpossiblePathsReports_data();
    void failedSaveToImpossiblePathsReports();
    void leftoversOfAnInterruptedSaveAreRemoved();
    void onlyARegularFileIsSavedOver_data();
    void onlyARegularFileIsSavedOver();
    void aSaveOverAnOddOldFileSucceeds_data();
    void savesStayInTheFolder_data();
    void onlyARegularFileIsOpened_data();
    void onlyARegularFileIsOpened();
    void savesStayInTheFolder();
    void aSaveOverAnOddOldFileSucceeds();
};

void TestRecipeFile::exampleLoadsToItsSteps()
{
    PlasmaRecipe recipe;
    recipe.setFilePath(fixture());
    QVERIFY(recipe.load());
    QCOMPARE(recipe.stepCount(), 2);
    const QVariantMap step1 = recipe.stepAt(1);
    // Values are held as the text in the file: "-50.00" keeps its zeros. That is what lets an
    // unedited recipe be saved back byte for byte.
    QCOMPARE(step1.size(), 18);
    QCOMPARE(step1.value("GAP"), QVariant(QStringLiteral("1.5")));
    QCOMPARE(step1.value("XMIN"), QVariant(QStringLiteral("-50.00")));
    QCOMPARE(step1.value("PWR"), QVariant(QStringLiteral("300")));
    QCOMPARE(step1.value("TUNER2"), QVariant(QStringLiteral("60")));
    const QVariantMap step2 = recipe.stepAt(2);
    QCOMPARE(step2.size(), 18);
    QCOMPARE(step2.value("MFC1"), QVariant(QStringLiteral("12.00")));
    QCOMPARE(step2.value("SPEED"), QVariant(QString()));
    // The map keeps the empty text while the typed getter turns it into 0.0, so a caller that must
    // tell "not given" from zero has to look at stepAt().
    QCOMPARE(recipe.speed(2), 0.0);
    QCOMPARE(recipe.gap(1), 1.5);
    QCOMPARE(recipe.cycles(1), 2);
    QCOMPARE(recipe.filePath(), fixture());
}

void TestRecipeFile::exampleSavesBackToTheSameBytes()
{
    QTemporaryDir dir;
    PlasmaRecipe recipe;
    recipe.setFilePath(fixture());
    QVERIFY(recipe.load());
    const QString copy = dir.filePath(QStringLiteral("copy.rcp"));
    QString error;
    QVERIFY2(recipe.save(copy, &error), qPrintable(error));
    QCOMPARE(readAll(copy), readAll(fixture()));
    QCOMPARE(recipe.filePath(), fixture());   // saving elsewhere does not change the recipe's file
    QVERIFY(QDir(dir.path()).entryList(QDir::Files) == QStringList{QStringLiteral("copy.rcp")});
}

void TestRecipeFile::keysAreReadInAnyCaseAndStoredUpperCase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mixed.rcp"));
    // Three things at once: keys in mixed case, a key the program does not know, and a [Step2]
    // whose capital S keeps it from being the section of step 2.
    writeFile(path, "[metadata]\nsteps=2\n\n[step1]\nSpeed=20\ngap=1.5\nPurge=TRUE\nNoSuchKey=x\n\n[Step2]\nGAP=3\n");
    PlasmaRecipe recipe;
    recipe.setFilePath(path);
    QVERIFY(recipe.load());
    QCOMPARE(recipe.stepAt(1),
             (QVariantMap{{"SPEED", "20"}, {"GAP", "1.5"}, {"PURGE", "TRUE"}, {"NOSUCHKEY", "x"}}));
    // The stored text stays "TRUE" as written; the getter takes it as true without regard to its
    // case.
    QVERIFY(recipe.purge(1));
    QVERIFY(recipe.stepAt(2).isEmpty());   // section names are matched exactly

    // Saved again without the editor, every key is kept, upper case.
    QVERIFY(recipe.save(path));
    // Keys come out in the sorted order of the map, not in the order of the old file. Step 2 is
    // empty, so it gets no section, yet steps=2 still counts it.
    QCOMPARE(readAll(path),
             QByteArray("[metadata]\nsteps=2\n\n[step1]\nGAP=1.5\nNOSUCHKEY=x\nPURGE=TRUE\nSPEED=20\n"));
}

void TestRecipeFile::missingStepSectionLoadsEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.rcp"));
    // The count decides which sections are looked at: step 2 is counted but has no section, and
    // [step3] lies past the count and is ignored.
    writeFile(path, "[metadata]\nsteps=2\n\n[step1]\nPWR=300\n\n[step3]\nPWR=1\n");
    PlasmaRecipe recipe;
    recipe.setFilePath(path);
    QVERIFY(recipe.load());
    QCOMPARE(recipe.stepCount(), 2);
    QCOMPARE(recipe.stepAt(1), (QVariantMap{{"PWR", "300"}}));
    QVERIFY(recipe.stepAt(2).isEmpty());
}

void TestRecipeFile::tenStepsAreWrittenInTextOrderAndReadInNumberOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten.rcp"));
    PlasmaRecipe recipe;
    // Cleared first, so that the appended steps are numbered from 1 whatever a new recipe starts
    // with.
    recipe.clearSteps();
    for (int i = 1; i <= 10; ++i)
        recipe.appendStep({{"PWR", QString::number(100 + i)}});
    QVERIFY(recipe.save(path));
    const QByteArray bytes = readAll(path);
    // Section names sort as text, and '1' comes before '2', so step10 is written before step2. The
    // closing bracket in the search text keeps "[step1]" from matching inside "[step10]".
    QVERIFY(bytes.indexOf("[step10]") < bytes.indexOf("[step2]"));
    QVERIFY(bytes.indexOf("[step1]") < bytes.indexOf("[step10]"));

    PlasmaRecipe back;
    back.setFilePath(path);
    QVERIFY(back.load());
    QCOMPARE(back.stepCount(), 10);
    // Step i holds 100 + i, so a mix-up shows at once: a reader that numbered sections in file
    // order would give step 2 the value 110 instead of 102.
    for (int i = 1; i <= 10; ++i)
        QCOMPARE(back.stepAt(i).value("PWR").toInt(), 100 + i);
}

void TestRecipeFile::savingOverALongerRecipeDropsTheSurplus()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("over.rcp"));
    PlasmaRecipe recipe;
    recipe.clearSteps();
    recipe.appendStep({{"PWR", "1"}});
    recipe.appendStep({{"PWR", "2"}});
    recipe.appendStep({{"PWR", "3"}});
    QVERIFY(recipe.save(path));
    // Something a hand edit left behind must not survive either.
    writeFile(path, readAll(path) + "\n[extra]\nKEY=1\n");

    recipe.clearSteps();
    recipe.appendStep({{"PWR", "9"}});
    QVERIFY(recipe.save(path));
    // The whole file is expected to be written anew from the recipe. Merging into the old one
    // would leave [step2], [step3] and [extra] behind.
    QCOMPARE(readAll(path), QByteArray("[metadata]\nsteps=1\n\n[step1]\nPWR=9\n"));
}

void TestRecipeFile::numbersAreWrittenInTheirShortestForm()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbers.rcp"));
    PlasmaRecipe recipe;
    // These values are set as numbers, not read as text, so the save has to choose their form: 1.5
    // gives "1.5", while -50 and 20 get no decimals.
    recipe.setGap(1.5, 1);
    recipe.setXMin(-50, 1);
    recipe.setSpeed(20, 1);
    recipe.setCycles(2, 1);
    // This map is a copy, so inserting PURGE does not reach the recipe. The step is put back by
    // clearing the recipe and appending the changed copy.
    QVariantMap step = recipe.stepAt(1);
    step.insert("PURGE", true);
    recipe.clearSteps();
    recipe.appendStep(step);
    QVERIFY(recipe.save(path));
    QCOMPARE(readAll(path),
             QByteArray("[metadata]\nsteps=1\n\n[step1]\nCYCLES=2\nGAP=1.5\nPURGE=true\nSPEED=20\nXMIN=-50\n"));
}

void TestRecipeFile::emptyRecipeWritesOnlyTheCount()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.rcp"));
    PlasmaRecipe recipe;
    recipe.clearSteps();
    // Saving no steps is allowed, although load() refuses the resulting steps=0. Such a file can
    // be written but not opened again.
    QVERIFY(recipe.save(path));
    QCOMPARE(readAll(path), QByteArray("[metadata]\nsteps=0\n"));
}

void TestRecipeFile::filesWithoutAUsableStepCountAreRefused_data()
{
    QTest::addColumn<QByteArray>("contents");   // empty: no file at all

    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("no metadata section") << QByteArray("[step1]\nPWR=300\n");
    // Section names are matched in their exact case, so this file counts as having no metadata
    // section even though its count is good.
    QTest::newRow("section spelt Metadata") << QByteArray("[Metadata]\nsteps=1\n\n[step1]\nPWR=300\n");
    QTest::newRow("no steps key") << QByteArray("[metadata]\ncount=1\n\n[step1]\nPWR=300\n");
    QTest::newRow("steps=-1") << QByteArray("[metadata]\nsteps=-1\n");
    // Nothing to run: refused like a file without a count rather than opened empty.
    QTest::newRow("steps=0") << QByteArray("[metadata]\nsteps=0\n\n[step1]\nPWR=300\n");
    QTest::newRow("steps=-3") << QByteArray("[metadata]\nsteps=-3\n");
    QTest::newRow("steps=two") << QByteArray("[metadata]\nsteps=two\n\n[step1]\nPWR=300\n");
    // Counts that a wrapping conversion turned into something else, and counts past the bound:
    // a 181-byte file must not make the program allocate two thousand million steps.
    QTest::newRow("steps=2147483647") << QByteArray("[metadata]\nsteps=2147483647\n\n[step1]\nPWR=300\n");
    // Too large for 32 bits. Cut down to them it would be 1215752191, still a positive number, so
    // the conversion itself has to report the overflow.
    QTest::newRow("steps=99999999999") << QByteArray("[metadata]\nsteps=99999999999\n\n[step1]\nPWR=300\n");
    // 4294967297 is 2^32 + 1. Cut to 32 bits it becomes 1, which would pass the bound and open as
    // a one-step recipe.
    QTest::newRow("steps=4294967297 (1 once wrapped)") << QByteArray("[metadata]\nsteps=4294967297\n\n[step1]\nPWR=300\n");
    // The first count past the bound. Its partner is the test that opens a recipe with exactly
    // MaxSteps steps, so the two fix the limit from both sides.
    QTest::newRow("steps=1001 (the bound + 1)") << QByteArray("[metadata]\nsteps=1001\n\n[step1]\nPWR=300\n");
    // The count must be written as a whole number; a decimal form is refused even when its value
    // is whole.
    QTest::newRow("steps=1.0") << QByteArray("[metadata]\nsteps=1.0\n\n[step1]\nPWR=300\n");
    QTest::newRow("steps as a list") << QByteArray("[metadata]\nsteps=1,2\n\n[step1]\nPWR=300\n");
}

void TestRecipeFile::filesWithoutAUsableStepCountAreRefused()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.rcp"));
    // With no contents nothing is written, so the path names a file that does not exist and the
    // row tests that case.
    if (!contents.isEmpty())
        writeFile(path, contents);

    loadingLeavesTheRecipeInHand(path);
}

void TestRecipeFile::aRecipeAtTheStepBoundOpens()
{
    // A recipe at the bound: every step with every key.
    QByteArray contents = "[metadata]\nsteps=" + QByteArray::number(RecipeFile::MaxSteps) + "\n";
    // Sections are numbered from 1 up to and including MaxSteps. The constant is used instead of a
    // number, so the test follows the bound if it changes.
    for (int k = 1; k <= RecipeFile::MaxSteps; ++k) {
        contents += "\n[step" + QByteArray::number(k) + "]\nCYCLES=1\nGAP=1.50\nMFC1=10.00\nMFC2=\nPWR=300\nSPEED=20.00\n"
                    "THICKNESS=0.70\nTUNER1=45.5\nXMAX=-5.00\nXMIN=5.00\nYMAX=-10.00\nYMIN=10.00\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bound.rcp"));
    writeFile(path, contents);
    const RecipeFile::Contents read = RecipeFile::read(path);
    QVERIFY2(read.ok(), qPrintable(read.problem));
    // Besides the count, the last step is looked at, which shows that reading did not stop early
    // and fill up with empty steps.
    QCOMPARE(read.steps.size(), RecipeFile::MaxSteps);
    QCOMPARE(read.steps.last().value("TUNER1"), QVariant(QStringLiteral("45.5")));
}

void TestRecipeFile::valuesThatAreNotOneTextAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");        // in [step2]
    QTest::addColumn<QString>("problem");        // part of the reason given

    // In the INI notation of QSettings a comma separates list items, so a decimal comma would turn
    // one number into the list 1 and 5.
    QTest::newRow("a list") << QByteArray("GAP=1,5") << QStringLiteral("step 2: GAP is \"1,5\", which is not one value");
    // The key is given in lower case and reported as GAP: messages name keys in the upper case in
    // which they are stored.
    QTest::newRow("a quoted list") << QByteArray("gap=\"1\",\"5\"") << QStringLiteral("step 2: GAP is");
    // This row and the next two use the QSettings notation for values that are not text. They must
    // be refused as written, not turned into an object or an empty value.
    QTest::newRow("a rectangle") << QByteArray("GAP=@Rect(1 2 3 4)") << QStringLiteral("GAP is \"@Rect(1 2 3 4)\"");
    QTest::newRow("a variant") << QByteArray("GAP=@Variant(\\0\\0\\0\\x7f)") << QStringLiteral("GAP is \"@Variant");
    QTest::newRow("nothing valid") << QByteArray("SPEED=@Invalid()") << QStringLiteral("SPEED is \"@Invalid()\"");
    // "1." and 70 zeros make 72 characters, over the limit of 64. The message gives the length
    // instead of repeating the value.
    QTest::newRow("a long value") << QByteArray("GAP=1." + QByteArray(70, '0'))
                                  << QStringLiteral("step 2: GAP has a value of 72 characters (at most 64)");
    QTest::newRow("a long key") << QByteArray(QByteArray(70, 'K') + "=1") << QStringLiteral("step 2 has a key of 70 characters");
    // What the INI reader would settle without a word is refused with its name.
    QTest::newRow("a key given twice") << QByteArray("GAP=2\ngap=3") << QStringLiteral("GAP is given twice in [step2]");
    // The line is placed inside [step2], so it ends that section and opens [step1] a second time.
    QTest::newRow("a section given twice") << QByteArray("[step1]\nGAP=2") << QStringLiteral("the section [step1] is given twice");
    // %41 is the escape for 'A', so the key decodes to GAP. Comparing the raw names would miss the
    // duplicate, hence a key written with % is refused outright.
    QTest::newRow("a key given twice, once escaped") << QByteArray("GAP=2\nG%41P=9")
                                                     << QStringLiteral("the key G%41P in [step2] is written with %");
    // %65 is the escape for 'e', so this name decodes to step1, a section the file already has.
    QTest::newRow("a section given twice, once escaped") << QByteArray("[st%65p1]\nGAP=9")
                                                         << QStringLiteral("the section [st%65p1] is written with %");
    // A slash separates section and key in a QSettings path, so such a key could be taken for the
    // GAP of another step.
    QTest::newRow("another section's key by its path") << QByteArray("step1/GAP=9")
                                                       << QStringLiteral("the key STEP1/GAP in [step2] is written with");
    // In UTF-8 the byte 0xE9 starts a sequence of three bytes. Here the line ends after it, so the
    // text cannot be decoded.
    QTest::newRow("a Latin-1 byte") << QByteArray("NOTE=caf\xe9") << QStringLiteral("bytes that are not UTF-8 text");
}

void TestRecipeFile::valuesThatAreNotOneTextAreRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.rcp"));
    // The count and step 1 are good and the line under test comes last, so the refusal can only
    // come from that line.
    writeFile(path, "[metadata]\nsteps=2\n\n[step1]\nGAP=1.5\n\n[step2]\nPWR=300\n" + line + "\n");
    const RecipeFile::Contents read = RecipeFile::read(path);
    QVERIFY(!read.ok());
    // The count was usable, so the flag for a missing count must stay false: it tells this kind of
    // refusal from the one where no count was found.
    QVERIFY(!read.noStepCount);
    // Step 1 is valid, but a refused file gives no steps at all, so a caller never gets half a
    // recipe.
    QVERIFY(read.steps.isEmpty());
    QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));

    loadingLeavesTheRecipeInHand(path);
}

void TestRecipeFile::aHugeFileIsRefusedUnread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.rcp"));
    // "1." and ten million zeros: the value alone is larger than a whole recipe at the bound.
    writeFile(path, "[metadata]\nsteps=1\n\n[step1]\nGAP=1." + QByteArray(10 * 1024 * 1024, '0') + "\n");
    const RecipeFile::Contents read = RecipeFile::read(path);
    QVERIFY(!read.ok());
    // The value also breaks the 64-character limit. Getting the size as the reason shows that the
    // size is checked before the values are looked at.
    QVERIFY2(read.problem.contains(QStringLiteral("larger than 4 MB")), qPrintable(read.problem));
}

void TestRecipeFile::theFingerprintIsOfTheBytesRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("print.rcp"));
    // The fingerprint depends on the contents alone, so the copy must have the same one as the
    // fixture, whose bytes are hashed below without RecipeFile.
    QFile::copy(fixture(), path);
    const RecipeFile::Contents read = RecipeFile::read(path);
    QVERIFY(read.ok());
    QCOMPARE(read.sha256, QString::fromLatin1(QCryptographicHash::hash(readAll(fixture()), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(RecipeFile::sha256Of(path), read.sha256);

    // The recipe carries it, and a save makes the saved file's its own.
    PlasmaRecipe recipe;
    recipe.setFilePath(path);
    QVERIFY(recipe.load());
    QCOMPARE(recipe.sha256(), read.sha256);
    // Step 2 has an empty SPEED in the fixture. Setting it makes the next file differ from the
    // first, without which the last check would prove nothing.
    recipe.setSpeed(33, 2);
    const QString other = dir.filePath(QStringLiteral("other.rcp"));
    QVERIFY(recipe.save(other));
    // save() to another path leaves the recipe's own file and fingerprint alone; setSaved() moves
    // both. It has to follow the save, since the fingerprint is that of the file just written.
    recipe.setSaved(other);
    QCOMPARE(recipe.filePath(), other);
    QCOMPARE(recipe.sha256(), RecipeFile::sha256Of(other));
    QVERIFY(recipe.sha256() != read.sha256);
}

void TestRecipeFile::failedSaveReportsAndKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recipes"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/run.rcp");
    QVERIFY(QFile::copy(fixture(), path));
    const QByteArray original = readAll(path);

    PlasmaRecipe recipe;
    recipe.appendStep({{"PWR", "999"}});
    QString error;
    {
        // Inside its own block, so the folder is unlocked before the second save and before the
        // temporary folder is removed. QSKIP returns from the test, and the destructor still runs.
        LockedFolder locked(folder);
        if (!locked.isLocked())
            QSKIP("this file system cannot make a folder unwritable");
        QVERIFY(!recipe.save(path, &error));
    }
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(readAll(path), original);
    // Hidden files are listed too, because the temporary file of a save has a name that begins
    // with a dot.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("run.rcp")});

    // Once the folder can be written again, the same save goes through.
    QVERIFY2(recipe.save(path, &error), qPrintable(error));
    QVERIFY(readAll(path).contains("PWR=999"));
}

void TestRecipeFile::failedSaveToImpossiblePathsReports_data()
{
    QTest::addColumn<QString>("target");   // relative to a fresh folder holding the file "plain"
    QTest::newRow("a folder") << "";
    // The parent of the target is a file, so the system cannot resolve the path at all; the check
    // at the end makes sure that file was not replaced by a folder.
    QTest::newRow("inside a plain file") << "plain/run.rcp";
}

void TestRecipeFile::failedSaveToImpossiblePathsReports()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("plain")), "not a folder");
    PlasmaRecipe recipe;
    QString error;
    // The empty target stands for the temporary folder itself, a path that exists but cannot be
    // written as a file.
    QVERIFY(!recipe.save(target.isEmpty() ? dir.path() : dir.filePath(target), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(dir.filePath(QStringLiteral("plain"))), QByteArray("not a folder"));
}

void TestRecipeFile::leftoversOfAnInterruptedSaveAreRemoved()
{
    // What a save killed half-way leaves (the temporary file, the lock of a saver that is gone) is
    // removed; a save still under way elsewhere, and every other file, are left alone.
    QTemporaryDir dir;
    // Makes a file that looks ageSeconds old. The time is set after writing, which would otherwise
    // renew it, and the file is opened again because setFileTime() needs an open file.
    const auto make = [&](const QString &name, const QByteArray &contents, int ageSeconds) {
        const QString path = dir.filePath(name);
        writeFile(path, contents);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return path;
    };
    make(QStringLiteral("run.rcp"), "[metadata]\nsteps=1\n", 600);
    // Differs from the next file in age, not in kind of name: 600 seconds counts as left over and
    // 5 seconds as still being written, so the age limit has to lie between them.
    make(QStringLiteral(".run.rcp.tarvex-save-a1B2c3"), "[metadata]\nst", 600);   // left by a killed save
    make(QStringLiteral(".run.rcp.tarvex-save-Zz9Yy8"), "[metadata]\nsteps=", 5); // a save under way now
    // People's files, whatever they look like: never touched.
    make(QStringLiteral("run.rcp.a1B2c3"), "mine", 600);
    // "240115" and "Backup" have six characters, like the random ending of a temporary file. Only
    // the tarvex-save part of a name marks it as belonging to a save.
    make(QStringLiteral("etch.rcp.240115"), "mine", 600);
    make(QStringLiteral("etch.rcp.Backup"), "mine", 600);
    make(QStringLiteral("notes.txt.a1B2c3"), "mine", 600);
    // Has the marker and an ending of six letters, so what protects it is that the name before the
    // marker does not end in .rcp.
    make(QStringLiteral(".notes.txt.tarvex-save-backup"), "mine", 600);   // not a recipe's
    // A save into a folder of the Recipes folder, killed there; and a folder linked in, not ours
    // to clean.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("line-a")));
    make(QStringLiteral("line-a/.b.rcp.tarvex-save-XyZ789"), "[metadata]\nst", 600);
    QTemporaryDir elsewhere;
    // This file has the name and, after the lines below, the age of a leftover. It must survive
    // only because it is reached through a link, which the clean-up is not to follow.
    writeFile(elsewhere.filePath(QStringLiteral(".c.rcp.tarvex-save-Qq1Ww2")), "theirs");
    QFile old(elsewhere.filePath(QStringLiteral(".c.rcp.tarvex-save-Qq1Ww2")));
    old.open(QIODevice::ReadWrite);
    old.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime);
    old.close();
    QVERIFY(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("linked"))));
    make(QStringLiteral("run.rcp.backup"), "mine", 600);
    // A lock whose owner is gone (a process number that does not run), and one held right now.
    make(QStringLiteral("dead.rcp.lock"), "2147483600\ntarvex3\n" + QSysInfo::machineHostName().toUtf8() + "\n", 600);
    // Held until the end of the test by this running process, so its owner is alive when the
    // clean-up looks at it.
    QLockFile held(dir.filePath(QStringLiteral("busy.rcp.lock")));
    QVERIFY(held.tryLock(0));

    QStringList removed = RecipeFile::removeStaleSaveFiles(dir.path());
    // The order in which files are found is not part of the promise, so both lists are sorted
    // before comparing. Names come back relative to the folder, with line-a/ in front for the
    // nested one.
    removed.sort();
    QCOMPARE(removed, (QStringList{".run.rcp.tarvex-save-a1B2c3", "dead.rcp.lock", "line-a/.b.rcp.tarvex-save-XyZ789"}));
    QVERIFY(QFile::exists(elsewhere.filePath(QStringLiteral(".c.rcp.tarvex-save-Qq1Ww2"))));
    // Lists only files, so the folder line-a and the link to a folder do not appear here.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, (QStringList{".notes.txt.tarvex-save-backup", ".run.rcp.tarvex-save-Zz9Yy8", "busy.rcp.lock",
                                "etch.rcp.240115", "etch.rcp.Backup", "notes.txt.a1B2c3", "run.rcp", "run.rcp.a1B2c3",
                                "run.rcp.backup"}));
}

void TestRecipeFile::onlyARegularFileIsSavedOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link out of the folder") << "link" << "is a symbolic link";
    // QFile::exists() follows links and answers false for this one, so a check built on it would
    // take the path for free and write through the link.
    QTest::newRow("a dangling link") << "dangling" << "is a symbolic link";
    QTest::newRow("a FIFO") << "fifo" << "is not a regular file";
    QTest::newRow("a folder") << "folder" << "is a folder";
}

void TestRecipeFile::onlyARegularFileIsSavedOver()
{
    // Refused with its reason, at once (a FIFO is never opened), and nothing anywhere changed.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Recipes"));
    QVERIFY(QDir().mkpath(folder));
    const QString outside = dir.filePath(QStringLiteral("operator-notes.txt"));
    writeFile(outside, "my notes");
    const QString target = folder + QStringLiteral("/shared.rcp");
    // The system calls below take the path as bytes in the file system's encoding, not as a
    // QString.
    const QByteArray name = QFile::encodeName(target);
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(outside, target));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.txt")), target));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(target));
    PlasmaRecipe recipe;
    recipe.appendStep({{"PWR", "999"}});
    QString error;
    QElapsedTimer clock;
    // Opening a FIFO for writing waits until someone reads from it, so a save that opened its
    // target would hang here. The time limit shows that the kind was checked first.
    clock.start();
    QVERIFY(!recipe.save(target, &error));
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(readAll(outside), QByteArray("my notes"));
    // Writing through the dangling link would have created this file.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere.txt"))));
    struct stat after = {};
    // lstat looks at the link itself, where stat would follow it and fail on the dangling one. The
    // two comparisons below hold in every row: for the folder both sides are false.
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(kind == QLatin1String("fifo"), S_ISFIFO(after.st_mode));
    QCOMPARE(kind == QLatin1String("link") || kind == QLatin1String("dangling"), S_ISLNK(after.st_mode));
    // Nothing of the attempt left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral("tarvex-save")),
             QStringList());
}

void TestRecipeFile::aSaveOverAnOddOldFileSucceeds_data()
{
    QTest::addColumn<QByteArray>("old");
    // The three bytes in front would become part of the first line, and the new file must not take
    // them over.
    QTest::newRow("a UTF-8 BOM") << QByteArray("\xef\xbb\xbf[metadata]\nsteps=1\n\n[step1]\nPWR=1\n");
    QTest::newRow("a line without '='") << QByteArray("[metadata]\nsteps=1\nwhat is this\n");
    QTest::newRow("a torn last line") << QByteArray("[metadata]\nsteps=1\n\n[step1]\nPW");
    QTest::newRow("plain text") << QByteArray("Just some notes.\n");
}

void TestRecipeFile::aSaveOverAnOddOldFileSucceeds()
{
    // Whatever the old file held, the save is judged by what it wrote: the new file in place,
    // success said; its rights kept.
    QFETCH(QByteArray, old);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.rcp"));
    writeFile(path, old);
    // Group may write and others may not read. A file newly created under the common umask 022 has
    // it the other way round, so the check at the end tells kept rights from default ones.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::WriteGroup));
    PlasmaRecipe recipe;
    recipe.appendStep({{"PWR", "999"}});
    QString error;
    QVERIFY2(recipe.save(path, &error), qPrintable(error));
    // Read back with the strict reader, so that success means a recipe that opens and not just
    // bytes on the disk.
    const RecipeFile::Contents read = RecipeFile::read(path);
    QVERIFY2(read.ok(), qPrintable(read.problem));
    QVERIFY(readAll(path).contains("PWR=999"));
    QVERIFY(!readAll(path).contains("\xef\xbb\xbf"));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::WriteGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions(QFileDevice::WriteGroup));
}

// The generated main() needs only the class declaration, so tests defined below this line run as
// well. The order of running follows the declarations in the class.
QTEST_MAIN(TestRecipeFile)

void TestRecipeFile::savesStayInTheFolder_data()
{
    // A path as the Save As dialog gives it (relative to a fresh folder holding "Recipes", the
    // real folder "real" that "Recipes-link" leads to, and "outside"), and where the save lands
    // inside the Recipes folder, or the reason it is refused.
    QTest::addColumn<QString>("target");
    // Serves as the expected outcome too: the test takes an empty text here to mean that the save
    // must be refused.
    QTest::addColumn<QString>("landsAt");   // relative to Recipes; empty when refused
    QTest::addColumn<QString>("reason");
    QTest::newRow("in the folder") << "Recipes/etch.rcp" << "etch.rcp" << "";
    QTest::newRow("in a folder of it") << "Recipes/line-a/etch.rcp" << "line-a/etch.rcp" << "";
    // The ".." is resolved before the path is judged, so the result is the plain name and line-a
    // is not part of it.
    QTest::newRow("up and back in") << "Recipes/line-a/../etch.rcp" << "etch.rcp" << "";
    QTest::newRow("outside") << "outside/etch.rcp" << "" << "is not in the Recipes folder";
    QTest::newRow("up and out") << "Recipes/../outside/etch.rcp" << "" << "is not in the Recipes folder";
    // "Recipes-old" starts with the text "Recipes", so comparing the beginnings of paths is not
    // enough; the match has to end at a folder boundary.
    QTest::newRow("a name that begins the same") << "Recipes-old/etch.rcp" << "" << "is not in the Recipes folder";
    QTest::newRow("through a link out of it") << "Recipes/to-outside/etch.rcp" << ""
                                              << "to-outside is a symbolic link or not a folder";
    // Recipes is a link to this folder, so both spellings lead to the same place and must give the
    // same relative path.
    QTest::newRow("the folder's real path") << "real/etch.rcp" << "etch.rcp" << "";
}

void TestRecipeFile::savesStayInTheFolder()
{
    QFETCH(QString, target);
    QFETCH(QString, landsAt);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The site's Recipes folder is itself a link (to "real"): that is its own set-up, followed.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real/line-a"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("Recipes"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("outside"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Recipes-old"))));
    // Made inside the real folder, so it shows up as Recipes/to-outside: a path that reads as
    // being inside but leads out.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("real/to-outside"))));
    const QString folder = dir.filePath(QStringLiteral("Recipes"));

    PlasmaRecipe recipe;
    recipe.appendStep({{"PWR", "999"}});
    QString error;
    // The result is either a path relative to the folder or nothing, in which case the reason is
    // in error.
    const auto place = RecipeFile::placeInFolder(folder, dir.filePath(target), &error);
    // The && keeps an absent place from being dereferenced, and keeps the reason for the refusal
    // from being overwritten by a save.
    const bool saved = place && recipe.save(folder, *place, &error);
    QCOMPARE(saved, !landsAt.isEmpty());
    if (saved) {
        QCOMPARE(*place, landsAt);
        // Read through the real folder and not through the link, to check where the bytes actually
        // landed.
        QVERIFY(readAll(dir.filePath(QStringLiteral("real/") + landsAt)).contains("PWR=999"));
    } else {
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
    // Nothing outside the folder written, whatever the path said.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("outside"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(QDir(dir.filePath(QStringLiteral("Recipes-old"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestRecipeFile::onlyARegularFileIsOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The link leads to the fixture, which opens well by its own path, so it is refused for being
    // a link and not for its contents.
    QTest::newRow("a link to a recipe") << "link" << "it is a symbolic link, not a regular file";
    QTest::newRow("a FIFO") << "fifo" << "it is not a regular file (a FIFO, a device or a socket)";
    // /dev/zero opens without waiting but never ends, so reading it to the end would not return.
    QTest::newRow("a device") << "device" << "it is not a regular file (a FIFO, a device or a socket)";
    QTest::newRow("a folder") << "folder" << "it is a folder, not a regular file";
}

void TestRecipeFile::onlyARegularFileIsOpened()
{
    // Refused at once with the reason (a FIFO would wait for a writer for ever), the recipe in hand kept.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("odd.rcp"));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(fixture(), path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else
        path = QStringLiteral("/dev/zero");
    QElapsedTimer clock;
    clock.start();
    const RecipeFile::Contents read = RecipeFile::read(path);
    QVERIFY(clock.elapsed() < 1000);
    // Compared whole, unlike the reasons for saves, where part of the message is enough. A change
    // of wording in RecipeFile has to be made in the table too.
    QCOMPARE(read.problem, reason);
    QVERIFY(!read.noStepCount);
    loadingLeavesTheRecipeInHand(path);
}

#include "tst_recipefile.moc"
