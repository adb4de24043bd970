#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class AlarmLog;
class PlasmaController;

// Feeds the alarm record from the process: each status answer of the board says which
// conditions hold (emergency stop and abort from the controller's status, doors, an axis's error
// word from the stage's, the link from both and from the serial line itself), and the record
// raises or clears them. A laser trip and a seized axis hold as long as the interlock keeps them
// (until the operator's Clear Fault). Interlock refusals, moves that went wrong and the start-up
// values that could not be read are events.
// Per status answer this compares a few flags: nothing is written unless something changed.
class AlarmWatch : public QObject
{
    Q_OBJECT
public:
    // The sources of the entries.
    static const QString EmergencyStop, Abort, Doors, LaserTrip, Link, Refusal, ReadOut, SeizedAxis, AxisError, Move;

    AlarmWatch(PlasmaController &controller, AlarmLog &log, QObject *parent = nullptr);

public slots:
    // The start-up read-out left these values unread (nothing when it read them all).
    void readOutFailed(const QStringList &unread);

private:
    void takeControllerStatus();
    void takeStageStatus();
    void takeLink();
    void takeLaser();
    void takeStage();

    PlasmaController &m_controller;
    AlarmLog &m_log;
};
