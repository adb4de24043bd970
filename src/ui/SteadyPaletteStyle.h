#pragma once

#include <QList>
#include <QPalette>
#include <QProxyStyle>

// The program's style: the platform's own, handed one kept palette for each set of colours.
//
// A style sheet gives every paint of a widget it colours (each push button under the window's
// sheet, the wafer combo) a palette object of its own, and the Fusion style names the pieces it
// keeps in the pixmap cache after the palette's cache key. Qt 6.4's pixmap cache never forgets the
// name of a piece it has dropped, so every such paint left a name behind for good: a few hundred
// bytes a paint, megabytes over a shift. Handed a kept palette with the same colours, the style
// draws exactly the same, its names repeat and it finds in the cache what it drew before.
class SteadyPaletteStyle : public QProxyStyle
{
public:
    // Over the style named (the application's current one when empty).
    explicit SteadyPaletteStyle(const QString &baseStyleName = QString());
    // Over base (taken over).
    explicit SteadyPaletteStyle(QStyle *base);

    // Makes it the application's style, over the one the application has (once; a second call
    // leaves it as it is).
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    // How many palettes are kept (a handful; at most MaxKeptPalettes).
    qsizetype keptPalettes() const { return m_palettes.size(); }
    static constexpr qsizetype MaxKeptPalettes = 64;

private:
    template <typename Draw>
    void drawSteady(const QStyleOption *option, Draw &&draw) const;
    const QPalette &kept(const QPalette &palette) const;

    mutable QList<QPalette> m_palettes;   // oldest first
};
