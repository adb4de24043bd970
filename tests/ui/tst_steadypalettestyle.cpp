// The program's style: the window drawn exactly as the platform's style draws it, and the pieces
// the style caches named the same from one paint to the next, so painting the same widgets all
// day takes no more memory.
#include "ui/SteadyPaletteStyle.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QtTest>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_FIGURES_UNRELIABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_FIGURES_UNRELIABLE 1
#endif
#endif

namespace {

// The window's push-button sheet and the wafer combo's, as the main form sets them.
const char *const WindowSheet = "QPushButton { color: white; background-color: rgb(12, 67, 94); }\n"
                                "QPushButton:checked { background-color: rgb(10, 60, 85); }";
const char *const ComboSheet = "background-color: rgb(211, 215, 207); font-size: 11pt; font-weight: bold;";

// Fusion, noting the palette's cache key of every combo and button panel it is asked to draw: the
// key the pieces it caches are named after.
class KeyNotingStyle : public QProxyStyle
{
public:
    KeyNotingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelButtonCommand)
            keys->insert(option->palette.cacheKey());
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (control == CC_ComboBox)
            keys->insert(option->palette.cacheKey());
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    std::shared_ptr<QSet<qint64>> keys = std::make_shared<QSet<qint64>>();
};

// A window as the form's: its sheet, a plain and a checked button, the styled combo.
struct SheetWindow
{
    SheetWindow()
    {
        window.setStyleSheet(QLatin1String(WindowSheet));
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        button = new QPushButton(QStringLiteral("Start"));
        auto *checked = new QPushButton(QStringLiteral("On"));
        checked->setCheckable(true);
        checked->setChecked(true);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("off"), QStringLiteral("100mm")});
        combo->setStyleSheet(QLatin1String(ComboSheet));
        layout->addWidget(button);
        layout->addWidget(checked);
        layout->addWidget(combo);
        window.setCentralWidget(central);
        window.resize(300, 160);
        window.show();
    }
    void paint(int times)
    {
        for (int i = 0; i < times; ++i) {
            button->repaint();
            combo->repaint();
        }
    }
    QMainWindow window;
    QPushButton *button = nullptr;
    QComboBox *combo = nullptr;
};

QImage grabbed(QWidget *window)
{
    window->repaint();
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestSteadyPaletteStyle : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // The whole main form, drawn by the style the application starts with and by the program's
    // style over it (twice, the second time with the kept palettes): not one pixel differs. (The
    // first test, so that nothing has set a style yet.)
    void drawsTheFormAsTheApplicationsStyle()
    {
        QMainWindow window;
        Ui::MainWindow form;
        form.setupUi(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage asStarted = grabbed(&window);

        SteadyPaletteStyle::install();
        QVERIFY(dynamic_cast<SteadyPaletteStyle *>(QApplication::style()));
        QCoreApplication::processEvents();
        const QImage first = grabbed(&window);
        const QImage second = grabbed(&window);
        QCOMPARE(first.size(), asStarted.size());
        QVERIFY2(first == asStarted, "the first paint differs");
        QVERIFY2(second == asStarted, "a later paint differs");
        for (const int tab : {1, 0}) {   // the recipe tab too
            form.tabWidget->setCurrentIndex(tab);
            const QImage steady = grabbed(&window);
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QCoreApplication::processEvents();
            QVERIFY2(grabbed(&window) == steady, qPrintable(QStringLiteral("tab %1 differs").arg(tab)));
            SteadyPaletteStyle::install();
            QCoreApplication::processEvents();
        }
    }

    // Painting the styled button and combo over and over: the base style sees the same palette
    // each time (one key for each widget and state), where the style sheet alone hands it a new
    // one every paint.
    void baseStyleSeesOnePalettePerLook()
    {
        auto *noting = new KeyNotingStyle;
        const auto keys = noting->keys;
        QApplication::setStyle(noting);
        {
            SheetWindow w;
            QVERIFY(QTest::qWaitForWindowExposed(&w.window));
            keys->clear();
            w.paint(50);
            QVERIFY2(keys->size() >= 50, qPrintable(QString::number(keys->size())));   // the fault, shown
        }
        auto *kept = new KeyNotingStyle;
        const auto keptKeys = kept->keys;
        auto *steady = new SteadyPaletteStyle(kept);
        QApplication::setStyle(steady);
        SheetWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.paint(2);
        keptKeys->clear();
        w.paint(50);
        QVERIFY2(keptKeys->size() <= 3, qPrintable(QString::number(keptKeys->size())));
        QVERIFY(steady->keptPalettes() <= 8);
    }

    // Thousands of paints of the styled widgets: the heap stays where it was (without the program's
    // style each paint left some hundred bytes behind, megabytes here).
    void heapStaysFlatOverManyPaints()
    {
#ifdef HEAP_FIGURES_UNRELIABLE
        QSKIP("the sanitizer's allocator gives no heap figures");
#endif
        SteadyPaletteStyle::install();
        SheetWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.paint(200);
        const size_t before = mallinfo2().uordblks;
        w.paint(5000);
        const qint64 grownKb = (qint64(mallinfo2().uordblks) - qint64(before)) / 1024;
        QVERIFY2(grownKb < 256, qPrintable(QStringLiteral("heap grew %1 kB").arg(grownKb)));
    }

    // More looks than it keeps: the oldest go, the count stays bounded, drawing goes on.
    void keepsABoundedNumberOfPalettes()
    {
        auto *steady = new SteadyPaletteStyle(QStringLiteral("Fusion"));
        QApplication::setStyle(steady);
        QImage image(120, 40, QImage::Format_ARGB32);
        QPainter painter(&image);
        QStyleOptionButton option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        for (int i = 0; i < 3 * SteadyPaletteStyle::MaxKeptPalettes; ++i) {
            option.palette.setColor(QPalette::Button, QColor::fromHsv(i % 360, 200, 200));
            steady->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
            steady->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
        }
        QCOMPARE(steady->keptPalettes(), SteadyPaletteStyle::MaxKeptPalettes);
    }
};

QTEST_MAIN(TestSteadyPaletteStyle)
#include "tst_steadypalettestyle.moc"
