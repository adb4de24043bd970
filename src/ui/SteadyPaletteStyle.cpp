/*
 * Replaces equal palettes by one kept palette before drawing, so that a style caching by palette
 * key meets the same key again. Each draw override passes through drawSteady() to
 * drawWithKeptPalette(), which picks the option's concrete type, and drawCopy() then hands the
 * base style either the original option or a copy with the palette from kept(). The kept palettes
 * live in m_palettes, which all the overrides share and which holds at most MaxKeptPalettes.
 */
#include "ui/SteadyPaletteStyle.h"

#include <QApplication>
#include <QStyleOption>

namespace {

// The option copied as the type it says it is, with the kept palette, and drawn; as it came when
// its palette is the kept one already.
template <typename Option, typename Keep, typename Draw>
void drawCopy(const QStyleOption *option, Keep &keep, Draw &draw)
{
    // This refers into m_palettes and holds only until kept() changes the list. It is copied into
    // the option before drawing, so nested drawing cannot invalidate it.
    const QPalette &steady = keep(option->palette);
    // isCopyOf() compares the shared data, not the colours. A palette seen for the first time was
    // just stored as such a copy, so its option goes through unchanged.
    if (steady.isCopyOf(option->palette))
        return draw(option);
    // The copy is made as the concrete type because a plain QStyleOption would lose the fields the
    // style reads.
    Option copy(*static_cast<const Option *>(option));
    copy.palette = steady;
    draw(&copy);
}

// The option types whose pieces the style caches under the palette's key get the kept palette;
// any other option goes to the style as it came (the cache never sees its palette).
template <typename Keep, typename Draw>
void drawWithKeptPalette(const QStyleOption *option, Keep &&keep, Draw &&draw)
{
    // A null option takes the default branch and is passed on as null.
    switch (option ? option->type : int(QStyleOption::SO_Default)) {
    case QStyleOption::SO_Button:
        return drawCopy<QStyleOptionButton>(option, keep, draw);
    case QStyleOption::SO_Frame:
        return drawCopy<QStyleOptionFrame>(option, keep, draw);
    case QStyleOption::SO_Tab:
        return drawCopy<QStyleOptionTab>(option, keep, draw);
    case QStyleOption::SO_TabWidgetFrame:
        return drawCopy<QStyleOptionTabWidgetFrame>(option, keep, draw);
    case QStyleOption::SO_ProgressBar:
        return drawCopy<QStyleOptionProgressBar>(option, keep, draw);
    case QStyleOption::SO_ComboBox:
        return drawCopy<QStyleOptionComboBox>(option, keep, draw);
    case QStyleOption::SO_SpinBox:
        return drawCopy<QStyleOptionSpinBox>(option, keep, draw);
    case QStyleOption::SO_Slider:
        return drawCopy<QStyleOptionSlider>(option, keep, draw);
    case QStyleOption::SO_ToolButton:
        return drawCopy<QStyleOptionToolButton>(option, keep, draw);
    case QStyleOption::SO_GroupBox:
        return drawCopy<QStyleOptionGroupBox>(option, keep, draw);
    default:
        return draw(option);
    }
}

} // namespace

// The base is created by name as a separate instance, so the application's current style is not
// taken over.
SteadyPaletteStyle::SteadyPaletteStyle(const QString &baseStyleName)
    : QProxyStyle(baseStyleName.isEmpty() ? QApplication::style()->name() : baseStyleName)
{
}

// The proxy takes ownership of the base style.
SteadyPaletteStyle::SteadyPaletteStyle(QStyle *base)
    : QProxyStyle(base)
{
}

void SteadyPaletteStyle::install()
{
    // The test keeps a second call from wrapping one steady style in another. The application
    // takes ownership of the new style.
    if (!dynamic_cast<SteadyPaletteStyle *>(QApplication::style()))
        QApplication::setStyle(new SteadyPaletteStyle);
}

const QPalette &SteadyPaletteStyle::kept(const QPalette &palette) const
{
    // The search runs from the newest entry. The colour group is compared separately because
    // QPalette's equality ignores it, and a match from another group could draw a disabled widget
    // in active colours.
    for (qsizetype i = m_palettes.size() - 1; i >= 0; --i) {
        const QPalette &candidate = m_palettes.at(i);
        if (candidate.currentColorGroup() == palette.currentColorGroup() && candidate == palette)
            return candidate;
    }
    // The entry added first is dropped, even if still in use; it is stored again, under the key of
    // the palette then passed, the next time it is needed.
    if (m_palettes.size() >= MaxKeptPalettes)
        m_palettes.removeFirst();
    m_palettes.append(palette);
    return m_palettes.constLast();
}

template <typename Draw>
void SteadyPaletteStyle::drawSteady(const QStyleOption *option, Draw &&draw) const
{
    drawWithKeptPalette(option, [this](const QPalette &palette) -> const QPalette & { return kept(palette); }, draw);
}

void SteadyPaletteStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    // The qualified call goes to the base style; an unqualified one would come back to this
    // override and recurse.
    drawSteady(option, [&](const QStyleOption *o) { QProxyStyle::drawPrimitive(element, o, painter, widget); });
}

void SteadyPaletteStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    drawSteady(option, [&](const QStyleOption *o) { QProxyStyle::drawControl(element, o, painter, widget); });
}

void SteadyPaletteStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                            QPainter *painter, const QWidget *widget) const
{
    drawSteady(option, [&](const QStyleOption *o) {
        // The cast holds because the option is either the original or a copy of its own concrete
        // type, so it is still a complex one.
        QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex *>(o), painter, widget);
    });
}
