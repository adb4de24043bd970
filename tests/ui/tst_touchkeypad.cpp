// Entry by touch: the keypads in the entry dialogs of both tabs and in the password dialog, driven
// by clicks on their keys alone, in the real window against the board simulator.
#include "support/LogCapture.h"
#include "support/WindowRig.h"

#include "process/PlasmaController.h"
#include "process/RecipeLimits.h"
#include "recipe/RecipeKeys.h"
#include "ui/EngineerTab.h"
#include "ui/EntryDialog.h"
#include "ui/OperatorSession.h"
#include "ui/PasswordDialog.h"
#include "ui/RecipeTab.h"
#include "ui/TouchKeypad.h"
#include "ui_MainWindow.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// MFC 2 runs to 20 slpm, the generator to 300 W.
const QByteArray BoundsProfile = "MFC2_RANGE=20\nMAX_RF_POWER=300\nX_BASE=150\nZ_BASE=30\nY_MAX_SPEED=100\n";
const QByteArray KeypadConfig = "<PW>Tarvex\n<TOUCH_KEYPAD>1\n";

// Clicks the keys for keys: a character its key, '<' backspace, '^' caps, '=' OK, '~' Cancel,
// '#' the key that types '='.
void press(TouchKeypad *keypad, const QString &keys)
{
    QVERIFY(keypad);
    for (const QChar c : keys) {
        const QString name = c == QLatin1Char('<')   ? QStringLiteral("backspace")
                             : c == QLatin1Char('^') ? QStringLiteral("caps")
                             : c == QLatin1Char('=') ? QStringLiteral("ok")
                             : c == QLatin1Char('~') ? QStringLiteral("cancel")
                             : c == QLatin1Char(' ') ? QStringLiteral("space")
                             : c == QLatin1Char('#') ? QStringLiteral("=")
                                                     : QString(c);
        auto *key = keypad->findChild<QPushButton *>(QStringLiteral("key_") + name);
        QVERIFY2(key, qPrintable(QStringLiteral("no key ") + name));
        QVERIFY2(key->isVisible(), qPrintable(QStringLiteral("key not shown: ") + name));
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

TouchKeypad *keypadIn(QWidget *dialog)
{
    auto *keypad = dialog->findChild<TouchKeypad *>();
    return keypad && keypad->isVisible() ? keypad : nullptr;
}

// Commands the board received since mark that start with prefix.
QStringList received(BoardSim &sim, int mark, const QString &prefix)
{
    QStringList found;
    for (const QString &line : sim.trace().mid(mark)) {
        if (line.startsWith(QStringLiteral("RX ") + prefix))
            found << line.mid(3);
    }
    return found;
}

} // namespace

class TestTouchKeypad : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowRig> m_rig;

    WindowRig *rig()
    {
        if (!m_rig) {
            m_rig = std::make_unique<WindowRig>(KeypadConfig, BoundsProfile);
            m_rig->waitForPolling();
        }
        return m_rig.get();
    }

private slots:
    void cleanupTestCase() { m_rig.reset(); }
    void keySide_data();
    void keySide();
    void engineerEntry_data();
    void engineerEntry();
    void recipeCell_data();
    void recipeCell();
    void passwordByLetters_data();
    void passwordByLetters();
    void passwordWithSigns();
    void keysAtLeastTwelveMillimetres();
    void shownOnlyWhenSet_data();
    void shownOnlyWhenSet();
};

void TestTouchKeypad::keySide_data()
{
    QTest::addColumn<double>("physicalDpi");
    QTest::addColumn<double>("logicalDpi");
    QTest::addColumn<int>("side");   // 12 mm at the density taken, rounded up

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("desktop 96 dpi") << 96.0 << 96.0 << 46;
    QTest::newRow("dense panel") << 200.0 << 96.0 << 95;
    QTest::newRow("coarse panel, logical ignored") << 72.0 << 192.0 << 35;
    QTest::newRow("no size reported") << 0.0 << 120.0 << 57;
    QTest::newRow("not a number") << nan << 120.0 << 57;
    QTest::newRow("absurdly dense") << 5000.0 << 96.0 << 46;
    QTest::newRow("nothing believable") << 0.0 << 0.0 << 46;
}

void TestTouchKeypad::keySide()
{
    QFETCH(double, physicalDpi);
    QFETCH(double, logicalDpi);
    QFETCH(int, side);
    QCOMPARE(TouchKeypad::keySide(physicalDpi, logicalDpi), side);
}

void TestTouchKeypad::engineerEntry_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");       // the recipe key the entry is for
    QTest::addColumn<QString>("keys");      // pressed on the keypad, before the last key
    QTest::addColumn<QString>("text");      // what the field then holds, as if typed
    QTest::addColumn<QString>("last");      // "=" OK or "~" Cancel
    QTest::addColumn<QString>("command");   // what the board gets; empty: nothing

    const QString mfc2 = RecipeKeys::mfc(2);
    QTest::newRow("MFC 2 within") << "btnEngMFC2Flow" << mfc2 << "12.5" << "12.5" << "=" << "$410212.50%";
    QTest::newRow("MFC 2 corrected") << "btnEngMFC2Flow" << mfc2 << "199<.25" << "19.25" << "=" << "$410219.25%";
    QTest::newRow("MFC 2 above range") << "btnEngMFC2Flow" << mfc2 << "20.01" << "20.01" << "=" << "";
    QTest::newRow("MFC 2 negative") << "btnEngMFC2Flow" << mfc2 << "-1" << "-1" << "=" << "";
    QTest::newRow("MFC 2 cancelled") << "btnEngMFC2Flow" << mfc2 << "7" << "7" << "~" << "";
    QTest::newRow("RF within") << "btnEngRFPower" << QString(RecipeKeys::Pwr) << "250" << "250" << "=" << "$420250%";
    QTest::newRow("RF not whole") << "btnEngRFPower" << QString(RecipeKeys::Pwr) << "250.5" << "250.5" << "=" << "";
    QTest::newRow("RF above") << "btnEngRFPower" << QString(RecipeKeys::Pwr) << "301" << "301" << "=" << "";
}

void TestTouchKeypad::engineerEntry()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, last);
    QFETCH(QString, command);
    WindowRig &r = *rig();
    QCOMPARE(r.window->mainState(), QStringLiteral("Polling"));
    LogCapture log;
    auto *b = r.window->findChild<QPushButton *>(button);
    QVERIFY(b);
    r.window->session()->logOn();   // these entries are for engineers
    const int mark = r.sim.trace().size();
    QTest::mouseClick(b, Qt::LeftButton);
    EntryDialog *dialog = r.window->engineerTab()->inputDialog();
    QVERIFY(dialog->isVisible());
    // The prompt names the quantity as the tab does, its unit and its value now.
    PlasmaController *c = r.window->controller();
    const bool power = key == RecipeKeys::Pwr;
    const QString name = power ? QStringLiteral("RF Power") : QStringLiteral("MFC 2 flow");
    QCOMPARE(dialog->prompt(), power ? QStringLiteral("RF Power (W), now %1").arg(c->pwr()->recipeWatts())
                                     : QStringLiteral("MFC 2 flow (slpm), now %1").arg(c->findMFC(2)->recipeFlow(), 0, 'f', 2));
    TouchKeypad *keypad = keypadIn(dialog);
    QVERIFY(keypad);
    press(keypad, keys);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog->textValue(), text);
    press(keypad, last);
    const bool refused = command.isEmpty() && last == QLatin1String("=");
    QCOMPARE(dialog->isVisible(), refused);

    const auto limit = RecipeLimits::limitFor(key, *c);
    QVERIFY(limit);
    const QString refusal = RecipeLimits::refusal(key, text, *limit, name);
    if (!command.isEmpty()) {
        QTRY_COMPARE(received(r.sim, mark, command.left(3)), QStringList{command});
        QVERIFY(!log.texts(QtWarningMsg).contains(refusal));
    } else if (refused) {
        // Refused in the keypad's dialog, with the very words the log and the status box get,
        // the allowed range with its unit; the keypad stays for a corrected value.
        QCOMPARE(dialog->refusal(), refusal);
        QVERIFY2(refusal.endsWith(power ? QStringLiteral(" W") : QStringLiteral(" slpm")), qPrintable(refusal));
        QTRY_COMPARE(log.count(QtWarningMsg, refusal), 1);
        QVERIFY(r.window->form()->texteditStatus->toPlainText().endsWith(refusal));
        press(keypad, QString(text.size(), QLatin1Char('<')) + QStringLiteral("5"));
        QVERIFY(dialog->refusal().isEmpty());   // gone as the value is corrected
        press(keypad, QStringLiteral("="));
        QVERIFY(!dialog->isVisible());
        command = power ? QStringLiteral("$420005%") : QStringLiteral("$410205.00%");
        QTRY_COMPARE(received(r.sim, mark, command.left(3)), QStringList{command});
    } else {
        // Two poll cycles (ten heartbeats): a setpoint would have gone by now.
        QSignalSpy beats(r.loop, &MainLoop::runMainStateMachine);
        QTRY_VERIFY(beats.count() >= 10);
        QVERIFY(log.texts(QtWarningMsg).filter(QStringLiteral("Not accepted")).isEmpty());
    }
    const QString sent = received(r.sim, mark, QStringLiteral("$41")).join(' ') + received(r.sim, mark, QStringLiteral("$42")).join(' ');
    QCOMPARE(sent, command);
}

void TestTouchKeypad::recipeCell_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("cell");      // what the cell shows afterwards; empty: refused, left blank
    QTest::addColumn<QString>("command");   // what the board gets; empty: nothing

    QTest::newRow("speed in step 2") << 13 << 3 << "25" << "25.00" << "";
    QTest::newRow("cycles in step 2") << 14 << 3 << "3" << "3" << "";
    QTest::newRow("cycles above") << 14 << 3 << "101" << "" << "";
    QTest::newRow("X min negative") << 15 << 3 << "-12.5" << "-12.50" << "";
    QTest::newRow("MFC 2 live") << 2 << int(RecipeTab::LiveColumn) << "8" << "8.00" << "$410208.00%";
}

void TestTouchKeypad::recipeCell()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(QString, cell);
    QFETCH(QString, command);
    WindowRig &r = *rig();
    RecipeTab *tab = r.window->recipeTab();
    QTableWidget *table = r.window->form()->RecTableWidget;
    tab->resetTable();
    tab->addStep();   // column 3: a blank step that is not live
    const int mark = r.sim.trace().size();
    tab->editCell(row, column);
    EntryDialog *dialog = tab->inputDialog();
    QVERIFY(dialog->isVisible());
    press(keypadIn(dialog), keys + QLatin1Char('='));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog->isVisible(), cell.isEmpty());

    if (cell.isEmpty()) {
        // Refused in the keypad's dialog, by the row's name, with the allowed range; no box, the
        // cell left as it was, and the keypad there for a corrected value.
        QCOMPARE(dialog->refusal(), QStringLiteral("Step 2: Not accepted: Cycles 101, allowed 1 to 100"));
        QVERIFY(!visibleBox());
        QCOMPARE(table->item(row, column)->text(), QString());
        press(keypadIn(dialog), QStringLiteral("<<<3="));
        QVERIFY(!dialog->isVisible());
        QTRY_COMPARE(table->item(row, column)->text(), QStringLiteral("3"));
        return;
    }
    if (!command.isEmpty())
        QTRY_COMPARE(received(r.sim, mark, command.left(3)), QStringList{command});
    QTRY_COMPARE(table->item(row, column)->text(), cell);
}

void TestTouchKeypad::passwordByLetters_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("engineer");

    QTest::newRow("right, capital by caps") << "^t^arvex" << true;
    QTest::newRow("right after a slip") << "^t^arvexz<" << true;
    QTest::newRow("caps left on") << "^tarvex" << false;
    QTest::newRow("letter case differs") << "tarvex" << false;
}

void TestTouchKeypad::passwordByLetters()
{
    QFETCH(QString, keys);
    QFETCH(bool, engineer);
    WindowRig &r = *rig();
    MainWindow *w = r.window;
    w->setOperatorMode();
    LogCapture log;
    BoxWatcher boxes;
    QTest::mouseClick(w->form()->btnEngLogon, Qt::LeftButton);
    PasswordDialog *dialog = w->passwordDialog();
    QVERIFY(dialog->isVisible());
    TouchKeypad *keypad = keypadIn(dialog);
    QVERIFY(keypad);
    QVERIFY(!keypad->capsOn());   // every opening starts in small letters
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    const int logged = log.all().size();
    press(keypad, keys);
    if (QTest::currentTestFailed())
        return;
    // The keys say nothing to the log, not even one at a time.
    QVERIFY2(log.all().size() == logged, qPrintable(log.all().mid(logged).join(QLatin1Char('\n'))));
    QCOMPARE(field->echoMode(), QLineEdit::Password);   // still masked
    QCOMPARE(field->text().size(), 6);
    press(keypad, QStringLiteral("="));
    QVERIFY(!dialog->isVisible());

    if (engineer) {
        QTRY_VERIFY(w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
        QCOMPARE(w->form()->lblEngUseLevel->text(), QStringLiteral("Engineer"));
    } else {
        QTRY_COMPARE(boxes.boxes, QStringList{QStringLiteral("Error|Incorrect password")});
        QVERIFY(!w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
    }
    // Nothing of what was pressed reaches the log.
    for (const QString &line : log.all())
        QVERIFY2(!line.contains(QLatin1String("arvex"), Qt::CaseInsensitive), qPrintable(line));
}

void TestTouchKeypad::passwordWithSigns()
{
    // A password with the signs beside the letters (those above them by caps included) is typed
    // by touch as well.
    m_rig.reset();   // a window of its own, with this password
    WindowRig r(QByteArray("<PW>Pw+x/y?z;:'\n<TOUCH_KEYPAD>1\n"));
    MainWindow *w = r.window;
    QTest::mouseClick(w->form()->btnEngLogon, Qt::LeftButton);
    PasswordDialog *dialog = w->passwordDialog();
    QVERIFY(dialog->isVisible());
    press(keypadIn(dialog), QStringLiteral("^p^w^#^x/y^/^z;^;^'"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->text(), QStringLiteral("Pw+x/y?z;:'"));
    press(keypadIn(dialog), QStringLiteral("="));
    QTRY_VERIFY(w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
}

void TestTouchKeypad::keysAtLeastTwelveMillimetres()
{
    WindowRig &r = *rig();
    MainWindow *w = r.window;
    const QScreen *screen = w->screen();
    QVERIFY(screen);
    const double dpi = screen->physicalDotsPerInch() >= 50 && screen->physicalDotsPerInch() <= 1000
                           ? screen->physicalDotsPerInch()
                           : screen->logicalDotsPerInch();
    const double twelveMm = 12.0 / 25.4 * dpi;

    w->session()->logOn();   // RF power is set at engineer level
    QTest::mouseClick(w->form()->btnEngRFPower, Qt::LeftButton);
    QInputDialog *entry = w->engineerTab()->inputDialog();
    QVERIFY(QTest::qWaitForWindowExposed(entry));
    w->displayPasswordDialog();
    QVERIFY(QTest::qWaitForWindowExposed(w->passwordDialog()));
    int keys = 0;
    for (QWidget *dialog : std::initializer_list<QWidget *>{entry, w->passwordDialog()}) {
        TouchKeypad *keypad = keypadIn(dialog);
        QVERIFY(keypad);
        // The keypad fits inside its dialog, whole.
        QVERIFY(dialog->rect().contains(QRect(keypad->mapTo(dialog, QPoint(0, 0)), keypad->size())));
        for (QPushButton *key : keypad->findChildren<QPushButton *>()) {
            QVERIFY2(key->width() >= twelveMm && key->height() >= twelveMm,
                     qPrintable(QStringLiteral("%1 is %2 x %3 px, 12 mm is %4 px")
                                    .arg(key->objectName())
                                    .arg(key->width())
                                    .arg(key->height())
                                    .arg(twelveMm)));
            ++keys;
        }
    }
    QCOMPARE(keys, 15 + 47);   // the numeric keypad and the letters
    entry->reject();
    w->passwordDialog()->reject();
}

void TestTouchKeypad::shownOnlyWhenSet_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("shown");

    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("0") << QByteArray("<TOUCH_KEYPAD>0\n") << false;
    QTest::newRow("1") << QByteArray("<TOUCH_KEYPAD>1\n") << true;
}

void TestTouchKeypad::shownOnlyWhenSet()
{
    QFETCH(QByteArray, setting);
    QFETCH(bool, shown);
    m_rig.reset();   // a window of its own, with this setting
    WindowRig r("<PW>Tarvex\n" + setting);
    MainWindow *w = r.window;
    // A known key: the configuration box does not name it.
    QVERIFY(Configuration().problems().filter(QStringLiteral("TOUCH_KEYPAD")).isEmpty());

    // One OK and one Cancel in each dialog: the keypad's take the place of the dialog's own.
    const auto ownButtonsShown = [](QWidget *dialog) {
        auto *box = dialog->findChild<QDialogButtonBox *>();
        return box && box->isVisible();
    };
    w->session()->logOn();   // RF power is set at engineer level
    QTest::mouseClick(w->form()->btnEngRFPower, Qt::LeftButton);
    QInputDialog *entry = w->engineerTab()->inputDialog();
    QVERIFY(entry->isVisible());
    QCOMPARE(keypadIn(entry) != nullptr, shown);
    QCOMPARE(ownButtonsShown(entry), !shown);
    // Enter on a keyboard accepts, keypad or not (a value within this board's 0 W maximum: one
    // out of bounds keeps the dialog open).
    auto *field = entry->findChild<QLineEdit *>();
    QVERIFY(field);
    QTest::keyClicks(field, QStringLiteral("0"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!entry->isVisible());
    QCOMPARE(entry->result(), int(QDialog::Accepted));

    w->recipeTab()->editCell(13, RecipeTab::LiveColumn);
    QVERIFY(w->recipeTab()->inputDialog()->isVisible());
    QCOMPARE(keypadIn(w->recipeTab()->inputDialog()) != nullptr, shown);
    QCOMPARE(ownButtonsShown(w->recipeTab()->inputDialog()), !shown);
    w->recipeTab()->inputDialog()->reject();

    w->displayPasswordDialog();
    QVERIFY(w->passwordDialog()->isVisible());
    QCOMPARE(keypadIn(w->passwordDialog()) != nullptr, shown);
    QCOMPARE(ownButtonsShown(w->passwordDialog()), !shown);
    if (!shown) {
        // Nothing of the keypads is built, and the password form is as it always was.
        QVERIFY(!w->findChild<TouchKeypad *>());
        QCOMPARE(w->passwordDialog()->size(), QSize(400, 177));
        QCOMPARE(w->passwordDialog()->findChild<QDialogButtonBox *>()->geometry(), QRect(290, 20, 81, 241));
    }
    w->passwordDialog()->reject();
}

QTEST_MAIN(TestTouchKeypad)
#include "tst_touchkeypad.moc"
