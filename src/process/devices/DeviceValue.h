#pragma once

#include <cmath>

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
