#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class AlarmLog;
class PlasmaController;

// Feeds the alarm record from the process, one alarm per hazard (the sources and their priorities
// are AlarmCatalogue's): each status answer of the board says which conditions hold (emergency
// stop and abort from the controller's status; doors, whether seen by the stage's door bit or by
// the board's door abort, and an axis's error word from the stage's; the link from both and from
// the serial line itself), and the record raises or clears them. A laser trip and a seized axis
// hold as long as the interlock keeps them (until the operator's Clear Fault); the door abort as
// long as it is latched (until the operator's Reset). Interlock refusals, moves that went wrong
// and the start-up values that could not be read are events.
// Per status answer this compares a few flags: nothing is written unless something changed.
class AlarmWatch : public QObject
{
    Q_OBJECT
public:
    AlarmWatch(PlasmaController &controller, AlarmLog &log, QObject *parent = nullptr);
    ~AlarmWatch() override;

public slots:
    // The start-up read-out left these values unread (nothing when it read them all).
    void readOutFailed(const QStringList &unread);
    // The board's port could not be opened: the link alarm, until a status answer comes.
    void portNotOpened(const QString &error);

private:
    void takeControllerStatus();
    void takeStageStatus();
    void takeDoors();
    void takeLink();
    void takeLaser();
    void takeStage();
    void takeConfiguration();

    PlasmaController &m_controller;
    AlarmLog &m_log;
    // The doors were opened under a moving stage: the door alarm says that, not only "Doors open".
    bool m_doorsUnderMotion = false;
};
