#include "PlantStatusLabel.h"

PlantStatusLabel::PlantStatusLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("plantStatus"));
    setTextFormat(Qt::PlainText);
}

void PlantStatusLabel::setStatus(const QString &text, bool wrong)
{
    m_wrong = wrong;
    setText(wrong ? QStringLiteral("\u26a0 ") + text : text);
    setToolTip(text);
    // The one mark of something wrong: bold, in the theme's text colour (no colour for a link that
    // is only away from the plant: the tool itself runs as it did).
    QFont f = font();
    f.setBold(wrong);
    setFont(f);
}
