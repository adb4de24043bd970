#include "RunProgress.h"

#include "PlasmaController.h"
#include "recipe/PlasmaRecipe.h"

#include <algorithm>

RunProgress::RunProgress(PlasmaController &controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_model({}, {})
{
    connect(&controller, &PlasmaController::runStarted, this, &RunProgress::start);
    connect(&controller, &PlasmaController::scanEnded, this, &RunProgress::end);
}

RunTimeModel RunProgress::makeModel(int from, bool *ok) const
{
    AxesController *axes = m_controller.axes();
    RunTimeModel::Stage stage;
    stage.x = axes->x()->currentPosition();
    stage.y = axes->y()->currentPosition();
    stage.z = axes->z()->currentPosition();
    stage.xSpeed = axes->x()->maxSpeed();
    stage.ySpeed = axes->y()->maxSpeed();
    stage.zSpeed = axes->z()->maxSpeed();
    RunTimeModel model(stage, RunTimeModel::Cadence{0.5, m_fastSeconds});
    QList<RunTimeModel::Step> steps;
    *ok = true;
    for (int s = from; s <= m_controller.recipe()->stepCount(); ++s) {
        const auto plan = m_controller.scanPlan(s);
        if (!plan || plan->cycles < 1) {
            *ok = false;
            break;
        }
        steps.append({s, *plan});
    }
    if (*ok)
        model.plan(steps);
    return model;
}

std::optional<double> RunProgress::expectedSeconds(int from) const
{
    bool ok = false;
    const RunTimeModel model = makeModel(from, &ok);
    if (!ok || model.phases().isEmpty())
        return std::nullopt;
    return model.totalSeconds();
}

void RunProgress::start()
{
    bool ok = false;
    m_model = makeModel(m_controller.recipe()->currentStep(), &ok);
    m_clock.start();
    m_phase = -1;
    m_phaseEnteredAt = 0;
    m_snapshot = Snapshot{};
    m_snapshot.running = true;
    m_snapshot.expected = m_model.totalSeconds();
    m_snapshot.steps = m_controller.recipe()->stepCount();
    update();
}

void RunProgress::update()
{
    if (!m_snapshot.running)
        return;
    const PlasmaController &c = m_controller;
    const ScanPlan &plan = c.scan()->plan();
    Snapshot &s = m_snapshot;
    s.step = c.recipe()->currentStep();
    s.cycle = c.scan()->currentCycle();
    s.cycles = plan.cycles;
    s.rows = plan.rows;
    s.row = c.scan()->rowUnderWay();
    s.elapsed = m_clock.elapsed() / 1000.0;

    const int phase = m_model.phaseOf(s.step, c.scan()->currentCycle(), c.scan()->currentRow(), c.scanState());
    if (phase >= 0 && phase != m_phase) {
        m_phase = phase;
        m_phaseEnteredAt = s.elapsed;
    }
    const double total = m_model.totalSeconds();
    double modelNow = 0;
    if (m_phase >= 0) {
        const RunTimeModel::Phase &p = m_model.phases()[m_phase];
        modelNow = p.startsAt + std::min(s.elapsed - m_phaseEnteredAt, p.seconds);
    }
    // The model's own time is scaled by how the run has kept to it so far, once there is enough
    // of the run to judge by.
    double pace = 1.0;
    if (modelNow > 5.0 && s.elapsed > 5.0)
        pace = std::clamp(s.elapsed / modelNow, 0.75, 1.33);
    s.remaining = std::max(0.0, total - modelNow) * pace;
    emit changed();
}

void RunProgress::end(bool completed, const QString &reason)
{
    if (!m_snapshot.running)
        return;
    update();
    m_snapshot.running = false;
    m_snapshot.ended = true;
    m_snapshot.completed = completed;
    m_snapshot.reason = reason;
    m_snapshot.remaining = 0;
    emit changed();
}
