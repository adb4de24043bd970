#pragma once

#include <QString>

// Numbers as the tool shows and logs them: fixed notation with two decimals (1.5 gives 1.50).
inline QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}
