#pragma once

#include <optional>

// The rows a scan step makes, worked out from the step's scan box, the head and the stage's
// base positions. Pure: the scan sequence moves by it, the preview draws it and the run-time
// model times it, so all three agree.
//
// The recipe's box is measured from the stage's base positions and the stage moves the other
// way: a recipe X of 50 is the machine X base − 50. Rows lie along Y, one slit length wide less
// the overlap, stepped from the box's high X end to its low end; each row is swept from beyond
// the box's high Y end to beyond its low end by the slit's width.
struct ScanPlan
{
    struct Inputs
    {
        double xBase = 0, yBase = 0, zBase = 0;   // the stage's base positions
        double parkZ = 0;                         // Z between rows (the lift pins' buried height)
        double slitLength = 0, slitWidth = 0;     // the head
        double xMin = 0, xMax = 0, yMin = 0, yMax = 0;   // the step's box, recipe values
        double thickness = 0, gap = 0, overlap = 0, speed = 0;
        int cycles = 0;
    };

    // Nothing when the step makes no rows: a row width that is not positive.
    static std::optional<ScanPlan> make(const Inputs &in);

    // Machine coordinates of the box.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double rowWidth = 0;
    int rows = 0;
    double startY = 0, endY = 0;   // every row is swept from startY to endY
    double parkZ = 0, scanZ = 0;
    double speed = 0;
    int cycles = 0;

    // X of row n (1 to rows): one row sits in the middle of the box; more start half a row in
    // from its high end and step one row width towards the low end.
    double rowX(int row) const;
    double firstX() const;
};
