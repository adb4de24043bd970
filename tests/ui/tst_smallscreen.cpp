// The real window at the smallest screen it is laid out for (1280x800) on a 10.1-inch panel
// (149 dpi, where 10 mm is 59 px): every text a button, check box or tab shows is whole, on every
// tab and in both states of the engineer's toggles, and nothing moves when a toggle changes.
#include "support/WindowRig.h"

#include "ui/PasswordDialog.h"
#include "ui/TouchSize.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QtTest>

namespace {

// The buttons shown on the window whose text is cut, with their widths and what the text needs.
QStringList cutTexts(QWidget *window)
{
    QStringList cut;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty() || !button->isVisible())
            continue;
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        if (button->width() < button->minimumSizeHint().width() || button->width() < text)
            cut << QStringLiteral("%1 %2: %3 px of %4").arg(button->objectName(), button->text())
                       .arg(button->width()).arg(std::max(text, button->minimumSizeHint().width()));
    }
    return cut;
}

// Where each button shown on the window is, in the window's coordinates, by object name.
QMap<QString, QRect> places(QWidget *window)
{
    QMap<QString, QRect> found;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisible() && !button->objectName().isEmpty())
            found.insert(button->objectName(), QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    return found;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TstSmallScreen : public QObject
{
    Q_OBJECT

private slots:
    void noTextIsCut()
    {
        WindowRig rig("<PANEL_DPI>149\n", "X_BASE=200\nY_BASE=100\nZ_BASE=80\nPINS_BURIED=30\n");
        TouchSize::install(Configuration());
        QCOMPARE(TouchSize::side(), 59);
        MainWindow *w = rig.window;
        w->resize(1280, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(rig.waitForPolling());
        QVERIFY2(w->width() <= 1280 && w->height() <= 800,
                 qPrintable(QStringLiteral("the window is %1x%2").arg(w->width()).arg(w->height())));

        QTabWidget *tabs = w->form()->tabWidget;
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QTest::qWait(50);
            const QStringList cut = cutTexts(w);
            QVERIFY2(cut.isEmpty(), qPrintable(tabs->tabText(page) + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
        }
        tabs->setCurrentIndex(0);

        // The toggles' other texts: the vacuum on, the pins down once the stage is home. Nothing
        // moves when they change: each toggle keeps the room of its widest text.
        const QString vacuum = w->form()->btnEngVacuum->text(), pins = w->form()->btnEngLiftPins->text();
        QVERIFY(rig.resetStage());
        QTest::qWait(50);
        const QMap<QString, QRect> before = places(w);
        w->displayPasswordDialog();
        w->passwordDialog()->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(QStringLiteral("Tarvex"));
        w->passwordDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        w->form()->btnEngVacuum->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->form()->btnEngVacuum->text() != vacuum, 10000);
        w->form()->btnEngLiftPins->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->form()->btnEngLiftPins->text() != pins, 20000);
        QTest::qWait(50);
        const QStringList cut = cutTexts(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        const QMap<QString, QRect> after = places(w);
        QStringList moved;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (after.value(it.key()) != it.value())
                moved << QStringLiteral("%1 %2 -> %3").arg(it.key(), rectText(it.value()), rectText(after.value(it.key())));
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TstSmallScreen)
#include "tst_smallscreen.moc"
