#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Configuration;
class QScreen;
class QWidget;

// Every control a finger presses (buttons, check and radio buttons, combo boxes, tabs, scroll
// bars, in the window, its message boxes and dialogs) at least 10 mm on the panel. The density is
// PANEL_DPI when the site sets it (X servers commonly report 96 dpi whatever the panel is), else the
// screen's own when it reports a believable one, else 96 dpi. Installed once on the application:
// each widget is sized as it is shown, so boxes made later are covered too.
class TouchSize : public QObject
{
    Q_OBJECT
public:
    static constexpr double TargetMillimetres = 10.0;
    static constexpr double FallbackDpi = 96.0;

    // Whether a density can be a real screen's (0 mm, or a television's size for a small panel,
    // cannot).
    static bool plausible(double dpi);
    // The density to size by: panelDpi when set and plausible, else physicalDpi when plausible,
    // else logicalDpi when plausible, else FallbackDpi.
    static double density(std::optional<int> panelDpi, double physicalDpi, double logicalDpi);
    // The density for a screen, PANEL_DPI as installed.
    static double density(const QScreen *screen);
    // Millimetres in whole pixels at a density, rounded up.
    static int pixels(double millimetres, double dpi);

    // PANEL_DPI from the configuration (a value that is not a plausible density is logged and
    // left out), and the sizing of every widget from now on.
    static void install(const Configuration &config);
    static std::optional<int> panelDpi() { return s_panelDpi; }
    static void setPanelDpi(std::optional<int> dpi) { s_panelDpi = dpi; }
    // The side in pixels of a touch target on the primary screen.
    static int side();

    // Brings widget (one of the pressed kinds) up to side pixels each way.
    static void fit(QWidget *widget, int side);
    // Keeps a fitted widget's minimum width at what its text needs now, and at least the side.
    static void fitWidth(QWidget *widget);
    // A button whose text says its state (a toggle): its width is kept at what the widest of
    // texts needs, so that nothing beside it moves when the state changes.
    static void keepRoomFor(QWidget *button, const QStringList &texts);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    static std::optional<int> s_panelDpi;
};
