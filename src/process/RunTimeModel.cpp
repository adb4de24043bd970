#include "RunTimeModel.h"

#include <algorithm>
#include <cmath>

RunTimeModel::RunTimeModel(const Stage &stage, const Cadence &cadence) : m_stage(stage), m_cadence(cadence) {}

double RunTimeModel::moveSeconds(double distance, double speed)
{
    const double d = std::abs(distance);
    if (d < 1e-9)
        return 0;
    return speed > 0 ? d / speed : 0;
}

double RunTimeModel::readingSeconds() const
{
    return m_cadence.fastSeconds > 0 ? m_cadence.fastSeconds : m_cadence.pollSeconds;
}

double RunTimeModel::groupSeconds(double motion) const
{
    const double period = readingSeconds();
    if (m_cadence.fastSeconds > 0)
        return period * (std::floor(motion / period) + 1);
    // The poll cycle reads the stage before it steps the machines: the reading that falls in
    // the move's last period is taken before the board reports it done.
    return period * (std::ceil(motion / period) + 1);
}

void RunTimeModel::add(int step, int cycle, int row, const char *state, double seconds)
{
    m_phases.append(Phase{step, cycle, row, QString::fromLatin1(state), m_total, seconds});
    m_total += seconds;
}

void RunTimeModel::plan(const QList<Step> &steps)
{
    m_phases.clear();
    m_total = 0;
    const double reading = readingSeconds();
    double x = m_stage.x, y = m_stage.y, z = m_stage.z;
    for (int i = 0; i < steps.size(); ++i) {
        const int s = steps[i].number;
        const ScanPlan &p = steps[i].plan;
        const bool lastStep = i + 1 == steps.size();
        // A later step's Startup comes a reading after the last one's Recycle loaded it.
        if (i > 0)
            add(s, 0, 0, "Startup", reading);
        // Startup works out the plan; the next reading parks Z.
        add(s, 1, 1, "ParkZSubstate", reading);
        double parkMotion = moveSeconds(z - p.parkZ, m_stage.zSpeed);
        z = p.parkZ;
        for (int c = 1; c <= p.cycles; ++c) {
            for (int r = 1; r <= p.rows; ++r) {
                // After Recycle the machine waits in GoXY for what is left of the last row's
                // park move.
                const double park = groupSeconds(parkMotion);
                add(s, c, r, "GoXYSubstate", (c == 1 || r > 1) ? park : std::max(park - reading, reading));
                const double rowX = p.rowX(r);
                const double xy = std::max(moveSeconds(rowX - x, m_stage.xSpeed), moveSeconds(p.startY - y, m_stage.ySpeed));
                x = rowX;
                y = p.startY;
                add(s, c, r, "GoZPositionSubstate", groupSeconds(xy));
                add(s, c, r, "ScanColSubstate", groupSeconds(moveSeconds(p.scanZ - z, m_stage.zSpeed)));
                z = p.scanZ;
                add(s, c, r + 1, "ParkZSubstate", groupSeconds(moveSeconds(p.endY - y, p.speed)));
                y = p.endY;
                parkMotion = moveSeconds(z - p.parkZ, m_stage.zSpeed);
                z = p.parkZ;
            }
            // The last row's park move goes out with the turn to Recycle, which takes the next
            // reading without waiting for it (the next cycle's first move waits); before the
            // next step it waits for Z to be parked.
            const bool waitsForPark = c == p.cycles && !lastStep;
            add(s, c, p.rows + 1, "Recycle", waitsForPark ? std::max(groupSeconds(parkMotion), reading) : reading);
        }
    }
}

int RunTimeModel::phaseOf(int step, int cycle, int row, const QString &state) const
{
    for (int i = 0; i < m_phases.size(); ++i) {
        const Phase &p = m_phases[i];
        // A step's Startup runs before its cycle and row are reset.
        if (p.step == step && p.state == state && (state == QLatin1String("Startup") || (p.cycle == cycle && p.row == row)))
            return i;
    }
    return -1;
}
