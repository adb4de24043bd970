#include "TouchSize.h"

#include "core/Configuration.h"
#include "core/Logger.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QEvent>
#include <QFileDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr double LowestPlausibleDpi = 50;
constexpr double HighestPlausibleDpi = 1000;
// On a fitted widget: the side it was fitted to, and the minimum width its form gave it.
constexpr char FittedSide[] = "touchSide";
constexpr char FormMinimumWidth[] = "touchFormMinimumWidth";
constexpr char RoomFor[] = "touchRoomFor";   // the texts a toggle shows

// The file dialogs' lists of files and places (the program's tables keep their rows).
bool inFileDialog(const QWidget *widget)
{
    if (!qobject_cast<const QAbstractItemView *>(widget))
        return false;
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QFileDialog *>(up))
            return true;
    return false;
}

// A rule added to the widget's own style sheet once (a widget shown again keeps its sheet).
void addRule(QWidget *widget, const QString &rule)
{
    if (!widget->styleSheet().contains(rule))
        widget->setStyleSheet(widget->styleSheet() + rule);
}

// The width button asks for when it shows text, checked or not (a checked button may have a
// border of its own): as a push button works its size hint out; for other buttons, what the
// button needs besides its text now, plus text.
int widthFor(const QAbstractButton *button, const QString &text, bool checked)
{
    const QFontMetrics metrics = button->fontMetrics();
    const auto *push = qobject_cast<const QPushButton *>(button);
    if (!push)
        return button->minimumSizeHint().width() - metrics.horizontalAdvance(button->text()) + metrics.horizontalAdvance(text);
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = text;
    option.icon = push->icon();
    option.iconSize = push->iconSize();
    option.state.setFlag(QStyle::State_On, checked);
    option.state.setFlag(QStyle::State_Off, !checked);
    if (push->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (push->isFlat())
        option.features |= QStyleOptionButton::Flat;
    QSize contents = metrics.size(Qt::TextShowMnemonic, text);
    if (!push->icon().isNull())
        contents.rwidth() += push->iconSize().width() + 4;
    option.rect.setSize(contents);
    return push->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, push).width();
}

} // namespace

std::optional<int> TouchSize::s_panelDpi;

bool TouchSize::plausible(double dpi)
{
    return std::isfinite(dpi) && dpi >= LowestPlausibleDpi && dpi <= HighestPlausibleDpi;
}

double TouchSize::density(std::optional<int> panelDpi, double physicalDpi, double logicalDpi)
{
    if (panelDpi && plausible(*panelDpi))
        return *panelDpi;
    if (plausible(physicalDpi))
        return physicalDpi;
    return plausible(logicalDpi) ? logicalDpi : FallbackDpi;
}

double TouchSize::density(const QScreen *screen)
{
    if (!screen)
        return density(s_panelDpi, 0, 0);
    return density(s_panelDpi, screen->physicalDotsPerInch(), screen->logicalDotsPerInch());
}

int TouchSize::pixels(double millimetres, double dpi)
{
    return int(std::ceil(millimetres / 25.4 * dpi - 1e-9));
}

int TouchSize::side()
{
    return pixels(TargetMillimetres, density(QGuiApplication::primaryScreen()));
}

void TouchSize::install(const Configuration &config)
{
    static TouchSize *installed = nullptr;
    const QString text = config.value(QStringLiteral("PANEL_DPI")).trimmed();
    const std::optional<int> dpi = Configuration::toInt(text);
    s_panelDpi = dpi && plausible(*dpi) ? dpi : std::nullopt;
    if (!text.isEmpty() && !s_panelDpi)
        Logger::warning(QStringLiteral("PANEL_DPI %1 is not a density from 50 to 1000 dpi: the screen's own is used").arg(text));
    const QScreen *screen = QGuiApplication::primaryScreen();
    Logger::info(QStringLiteral("Touch targets: %1 mm = %2 px at %3 dpi (%4)")
                     .arg(TargetMillimetres)
                     .arg(side())
                     .arg(density(screen), 0, 'f', 0)
                     .arg(s_panelDpi ? QStringLiteral("PANEL_DPI")
                          : screen && plausible(screen->physicalDotsPerInch()) ? QStringLiteral("the screen's size")
                                                                                 : QStringLiteral("no size known")));
    if (!installed && qApp) {
        installed = new TouchSize(qApp);
        qApp->installEventFilter(installed);
    }
}

void TouchSize::fit(QWidget *widget, int side)
{
    if (auto *bar = qobject_cast<QScrollBar *>(widget)) {
        // Across its length only: a bar is as long as its view. The view lays a bar out by its
        // size hint, which only a style sheet changes.
        addRule(bar, bar->orientation() == Qt::Vertical ? QStringLiteral("QScrollBar:vertical { width: %1px; }").arg(side)
                                                        : QStringLiteral("QScrollBar:horizontal { height: %1px; }").arg(side));
        return;
    }
    if (qobject_cast<QAbstractItemView *>(widget)) {
        // A recipe's file is chosen with a touch on its row.
        addRule(widget, QStringLiteral("QAbstractItemView::item { min-height: %1px; }").arg(side));
        return;
    }
    if (qobject_cast<QTabBar *>(widget)) {
        addRule(widget, QStringLiteral("QTabBar::tab { min-height: %1px; min-width: %1px; padding: 0 12px; }").arg(side));
        return;
    }
    // The height outright; the width at least what the text needs. A minimum set on a widget
    // (a style sheet's min-width sets one too) wins over the width its text asks for, so a
    // layout short of room would cut the text: the width is kept up with the text as it
    // changes (see fitWidth).
    if (widget->minimumHeight() < side)
        widget->setMinimumHeight(side);
    if (!widget->property(FittedSide).isValid()) {
        widget->setProperty(FormMinimumWidth, widget->minimumWidth());
        widget->setProperty(FittedSide, side);
    }
    fitWidth(widget);
    widget->setMaximumSize(widget->maximumSize().expandedTo(QSize(side, side)));
}

void TouchSize::fitWidth(QWidget *widget)
{
    const QVariant side = widget->property(FittedSide);
    if (!side.isValid())
        return;
    int wanted = std::max({side.toInt(), widget->property(FormMinimumWidth).toInt(), widget->minimumSizeHint().width()});
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        for (const QString &text : widget->property(RoomFor).toStringList())
            for (const bool checked : {false, true})
                wanted = std::max(wanted, widthFor(button, text, checked));
    }
    if (widget->minimumWidth() != wanted)
        widget->setMinimumWidth(wanted);
}

void TouchSize::keepRoomFor(QWidget *button, const QStringList &texts)
{
    button->setProperty(RoomFor, texts);
    fitWidth(button);
}

bool TouchSize::eventFilter(QObject *watched, QEvent *event)
{
    // As it is shown, not as it is polished: a form's widgets are polished before their texts
    // are set, and what a text needs counts.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QTabBar *>(widget) || qobject_cast<QScrollBar *>(widget) || inFileDialog(widget))
            fit(widget, pixels(TargetMillimetres, density(widget->screen())));
    } else if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
        // A button's new text (a toggle's state) asks its parent to lay out again: before the
        // layout does, each fitted child's width follows its text.
        for (QObject *child : watched->children())
            if (child->isWidgetType())
                fitWidth(static_cast<QWidget *>(child));
    }
    return QObject::eventFilter(watched, event);
}
