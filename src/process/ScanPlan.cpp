#include "ScanPlan.h"

#include <algorithm>

std::optional<ScanPlan> ScanPlan::make(const Inputs &in)
{
    ScanPlan p;
    p.rowWidth = in.slitLength - in.overlap;
    // Rows are counted by stepping across the box one row width at a time: without a positive
    // width the count would never end.
    if (!(p.rowWidth > 0))
        return std::nullopt;
    const double x1 = in.xBase - in.xMin, x2 = in.xBase - in.xMax;
    p.maxX = std::max(x1, x2);
    p.minX = std::min(x1, x2);
    const double y1 = in.yBase - in.yMin, y2 = in.yBase - in.yMax;
    p.maxY = std::max(y1, y2);
    p.minY = std::min(y1, y2);
    p.parkZ = in.parkZ;
    p.scanZ = in.zBase - in.thickness - in.gap;
    for (double d = p.maxX - p.minX; d >= 0; d -= p.rowWidth)
        ++p.rows;
    p.startY = p.maxY + in.slitWidth;
    p.endY = p.minY - in.slitWidth;
    p.speed = in.speed;
    p.cycles = in.cycles;
    return p;
}

double ScanPlan::firstX() const
{
    return rows == 1 ? (maxX + minX) * 0.5 : maxX - 0.5 * rowWidth;
}

double ScanPlan::rowX(int row) const
{
    // Stepped one row at a time, as the scan sequence steps: the same sums give the same
    // positions, to the last digit sent.
    double x = firstX();
    for (int n = 2; n <= row; ++n)
        x -= rowWidth;
    return x;
}
