#pragma once

#include <cmath>
#include <limits>

// Measured values are signalled only when they change. A NaN never equals anything, so a stored
// NaN is always replaced and signalled again.
inline bool differs(double stored, double value)
{
    return stored != value || std::isnan(stored) || std::isnan(value);
}

inline bool differs(int stored, int value)
{
    return stored != value;
}

// A double with its fraction dropped, to fit an int: NaN gives 0, the ends of the range clamp.
inline int truncatedToInt(double value)
{
    const double whole = std::trunc(value);
    if (std::isnan(whole))
        return 0;
    if (whole >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (whole <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}
