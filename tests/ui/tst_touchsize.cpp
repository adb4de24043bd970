// Touch targets: the density they are sized by, and what is sized once TouchSize is installed,
// measured on real widgets as they are shown.
#include "ui/TouchSize.h"
#include "support/ConfigFile.h"

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Shows widgets with TouchSize installed and compares their measured sizes with one limit in
// pixels. The install runs once, before the first test, and applies to the whole application, so
// the widget tests share it together with the limit kept in m_side. Widgets are measured only
// after their window is exposed, when the layout has given them real sizes. The density test needs
// none of this: it passes numbers to a function and compares the result.
class TstTouchSize : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The density is set here so that the limit is the same whatever screen the tests run on.
        ConfigFile config("<PANEL_DPI>149\n");
        TouchSize::install(Configuration());
        // 10 mm at 149 dpi is 10 / 25.4 * 149 = 58.66 px, so 59 whole pixels are expected. If this
        // comparison fails, Qt Test runs none of the tests that rely on m_side.
        m_side = TouchSize::pixels(10, 149);
        QCOMPARE(m_side, 59);
    }

    void densityByWhatIsKnown_data()
    {
        QTest::addColumn<int>("panelDpi");   // 0: not set
        QTest::addColumn<double>("physical");
        QTest::addColumn<double>("logical");
        QTest::addColumn<double>("expected");
        QTest::newRow("PANEL_DPI over the screen's report") << 149 << 96.0 << 96.0 << 149.0;
        QTest::newRow("the screen's size") << 0 << 132.5 << 96.0 << 132.5;
        QTest::newRow("no size (0 mm)") << 0 << 0.0 << 96.0 << 96.0;
        // 12 dpi is refused as too coarse. The logical value is 120 here, so the result can be
        // told from the last resort of 96.
        QTest::newRow("a television's size for a small panel") << 0 << 12.0 << 120.0 << 120.0;
        // A refused setting falls back to the screen's physical 110, not straight to the logical
        // 96.
        QTest::newRow("an implausible PANEL_DPI") << 5000 << 110.0 << 96.0 << 110.0;
        // Neither input is usable and no setting is given, so 96 comes from the function itself.
        QTest::newRow("nothing believable") << 0 << std::numeric_limits<double>::infinity() << 0.0 << 96.0;
    }
    void densityByWhatIsKnown()
    {
        QFETCH(int, panelDpi);
        QFETCH(double, physical);
        QFETCH(double, logical);
        QFETCH(double, expected);
        // The table's 0 becomes an empty optional, so the function is never handed a zero setting
        // here.
        QCOMPARE(TouchSize::density(panelDpi ? std::optional<int>(panelDpi) : std::nullopt, physical, logical), expected);
    }

    void buttonsTabsAndBoxKeysAreTenMillimetres()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Engineer"));
        tabs->addTab(new QWidget, QStringLiteral("Alarms"));
        // A text this short needs little width, so the width check depends on the enforced
        // minimum.
        auto *arrow = new QPushButton(QStringLiteral("<-"));
        layout->addWidget(tabs);
        layout->addWidget(arrow);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(arrow->height() >= m_side && arrow->width() >= m_side,
                 qPrintable(QStringLiteral("arrow %1x%2").arg(arrow->width()).arg(arrow->height())));
        const QRect tab = tabs->tabBar()->tabRect(0);
        QVERIFY2(tab.height() >= m_side && tab.width() >= m_side,
                 qPrintable(QStringLiteral("tab %1x%2").arg(tab.width()).arg(tab.height())));

        // A box made later is sized too.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Door Error"), QStringLiteral("Close the doors"), QMessageBox::Ok);
        // Shown with show() rather than exec(), which would block the test until somebody answered
        // the box.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QAbstractButton *ok = box.button(QMessageBox::Ok);
        QVERIFY(ok->height() >= m_side && ok->width() >= m_side);
    }

    // A row of toggles with less room than their texts need: the window keeps each text whole,
    // also once a toggle's text grows after it was shown ("Vacuum Off" -> "Vacuum On" is
    // shorter, "Lift Pins Up" -> "Lift Pins Down" longer), and a short text still gets 10 mm.
    void textsAreNeverCutToFitARow()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *vacuum = new QPushButton(QStringLiteral("Vacuum Off"));
        auto *pins = new QPushButton(QStringLiteral("Lift Pins Up"));
        auto *thickness = new QPushButton(QStringLiteral("Thickness"));
        auto *minus = new QPushButton(QStringLiteral("-"));
        for (QPushButton *button : {vacuum, pins, thickness, minus})
            row->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Two conditions: the bare text fits, and so does the button's own minimum, which adds the
        // style's margins around it.
        const auto whole = [&](QPushButton *button) {
            const int text = button->fontMetrics().horizontalAdvance(button->text());
            return button->width() >= text && button->width() >= button->minimumSizeHint().width();
        };
        // Asks for a width of 10 px, which the row cannot meet; the window must settle at no less
        // than its layout's minimum.
        const auto squeeze = [&] {
            window.resize(10, window.height());
            QTRY_VERIFY(window.width() >= window.minimumSizeHint().width());
        };
        squeeze();
        for (QPushButton *button : {vacuum, pins, thickness})
            QVERIFY2(whole(button), qPrintable(QStringLiteral("%1: %2 px").arg(button->text()).arg(button->width())));
        QVERIFY(minus->width() >= m_side);

        pins->setText(QStringLiteral("Lift Pins Down"));
        vacuum->setText(QStringLiteral("Vacuum On"));
        // Retried because the layout takes up a changed text only when events are processed.
        QTRY_VERIFY2(whole(pins), qPrintable(QStringLiteral("%1 px").arg(pins->width())));
        // Squeezed a second time, so that the new texts also hold at the narrowest width, not just
        // in room left over.
        squeeze();
        for (QPushButton *button : {vacuum, pins, thickness})
            QVERIFY2(whole(button), qPrintable(QStringLiteral("%1: %2 px").arg(button->text()).arg(button->width())));
        QVERIFY(minus->width() >= m_side);
    }

    // A recipe is chosen with a touch on its row of the file dialog; the program's own tables
    // keep their rows (a 10 mm row would show a third of an alarm list).
    void fileDialogRowsFitAFingerTablesKeepTheirs()
    {
        QTemporaryDir dir;
        for (const char *name : {"first.rcp", "second.rcp"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFileDialog dialog(nullptr, QStringLiteral("Open Recipe File"), dir.path(), QStringLiteral("Recipe Files (*.rcp)"));
        // A native dialog has no Qt item view inside that could be found and measured.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *files = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(files);
        // The file model fills in the background, so the rows are awaited before one is measured.
        QVERIFY(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 2; }));
        const int row = files->visualRect(files->model()->index(0, 0, files->rootIndex())).height();
        QVERIFY2(row >= m_side, qPrintable(QStringLiteral("a file's row is %1 px").arg(row)));

        QTableWidget table(3, 2);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY2(table.rowHeight(0) < m_side, qPrintable(QStringLiteral("a table's row is %1 px").arg(table.rowHeight(0))));
    }

private:
    // In pixels; 0 until initTestCase sets it.
    int m_side = 0;
};

QTEST_MAIN(TstTouchSize)
#include "tst_touchsize.moc"
