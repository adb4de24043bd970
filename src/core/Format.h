#pragma once

#include <QDateTime>
#include <QString>

// Numbers as the tool shows and logs them: fixed notation with two decimals (1.5 gives 1.50).
inline QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

// The window's clock: the hour, the minutes always two digits, am or pm, and the date
// ("7:08 am Fri Dec 18 2026").
inline QString clockText(const QDateTime &now)
{
    return now.time().toString(QStringLiteral("h:mm ap")) + QLatin1Char(' ') + now.date().toString(Qt::TextDate);
}
