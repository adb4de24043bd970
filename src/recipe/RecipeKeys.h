#pragma once

#include <QString>
#include <QStringList>

// The recipe key vocabulary, spelled as the recipe files and every reader spell it.
namespace RecipeKeys {

inline const QString Pwr = QStringLiteral("PWR");
inline const QString Tuner1 = QStringLiteral("TUNER1");
inline const QString Tuner2 = QStringLiteral("TUNER2");
inline const QString Thickness = QStringLiteral("THICKNESS");
inline const QString Gap = QStringLiteral("GAP");
inline const QString Overlap = QStringLiteral("OVERLAP");
inline const QString Speed = QStringLiteral("SPEED");
inline const QString Cycles = QStringLiteral("CYCLES");
inline const QString XMin = QStringLiteral("XMIN");
inline const QString YMin = QStringLiteral("YMIN");
inline const QString XMax = QStringLiteral("XMAX");
inline const QString YMax = QStringLiteral("YMAX");
inline const QString Purge = QStringLiteral("PURGE");

// "MFC1" .. "MFC6".
inline QString mfc(int number)
{
    return QStringLiteral("MFC") + QString::number(number);
}

// The 19 rows of the recipe editor: entry 0 is a placeholder so that MFC n stands at row n.
inline const QStringList &recipeKeys()
{
    static const QStringList keys{QStringLiteral("dummyVal"), mfc(1), mfc(2), mfc(3), mfc(4), mfc(5), mfc(6),
                                  Pwr, Tuner1, Tuner2, Thickness, Gap, Overlap, Speed, Cycles,
                                  XMin, YMin, XMax, YMax};
    return keys;
}

} // namespace RecipeKeys
