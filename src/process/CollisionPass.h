#pragma once

#include <QObject>
#include <QStateMachine>
#include <QString>

class PlasmaController;
class QState;

// The collision pass before a scan, unlit, with the laser sensor on: Z parked, the stage under the
// first row at the rows' starting Y, Z to the scan height, Y slowly (10 mm/s) over what the rows
// will sweep, Z parked again. A tripped sensor stops it (the interlock abandons it); once the
// last move has arrived it has passed.
//
//   Idle --start--> Startup -> GoXY -> GetZUp -> ScanY -> GetZDown -> Shutdown --(passed)--> Idle
//   (abandoned from any state: to Idle)
class CollisionPass : public QObject
{
    Q_OBJECT
public:
    // Where the pass runs: the scan's park and scan heights, its first row's X, and the rows' Y.
    struct Path
    {
        double parkZ = 0;
        double x = 0;
        double startY = 0;
        double scanZ = 0;
        double endY = 0;
    };

    explicit CollisionPass(PlasmaController &controller, QObject *parent = nullptr);

    void start(const Path &path);
    // Ended at once where it stands (a stop, a laser trip, the interlock).
    void abandon();
    // One step on the stage status just read.
    void step();
    // "Idle", "Startup", "GoXY", "GetZUp", "ScanY", "GetZDown" or "Shutdown".
    QString state() const;
    bool isRunning() const;

signals:
    // A line for the operator's status area.
    void message(const QString &text);
    // The pass is over and nothing touched (the laser sensor off again): what it ran before
    // goes on.
    void passed();

    void toStartup(QPrivateSignal);
    void toGoXY(QPrivateSignal);
    void toGetZUp(QPrivateSignal);
    void toScanY(QPrivateSignal);
    void toGetZDown(QPrivateSignal);
    void toShutdown(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (CollisionPass::*)(QPrivateSignal);
    // Z to height at its top speed, logged as it is.
    void moveZ(double height, const QString &logged);

    PlasmaController &m_controller;
    QStateMachine m_machine;
    QState *m_idle, *m_startup, *m_goXY, *m_getZUp, *m_scanY, *m_getZDown, *m_shutdown;
    Path m_path;
};
