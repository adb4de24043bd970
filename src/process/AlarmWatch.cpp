#include "AlarmWatch.h"

#include "AlarmLog.h"
#include "PlasmaController.h"
#include "link/SerialInterface.h"

const QString AlarmWatch::EmergencyStop = QStringLiteral("estop");
const QString AlarmWatch::Abort = QStringLiteral("abort");
const QString AlarmWatch::Doors = QStringLiteral("doors");
const QString AlarmWatch::LaserTrip = QStringLiteral("laser");
const QString AlarmWatch::Link = QStringLiteral("link");
const QString AlarmWatch::Refusal = QStringLiteral("interlock");
const QString AlarmWatch::ReadOut = QStringLiteral("readout");
const QString AlarmWatch::SeizedAxis = QStringLiteral("seized");
const QString AlarmWatch::AxisError = QStringLiteral("axis");
const QString AlarmWatch::Move = QStringLiteral("move");

AlarmWatch::AlarmWatch(PlasmaController &controller, AlarmLog &log, QObject *parent)
    : QObject(parent), m_controller(controller), m_log(log)
{
    SerialInterface *serial = controller.serial();
    connect(&controller, &PlasmaController::statusTaken, this, &AlarmWatch::takeControllerStatus);
    connect(controller.axes(), &AxesController::stageStatusRead, this, &AlarmWatch::takeStageStatus);
    connect(serial, &SerialInterface::answersInStepChanged, this, &AlarmWatch::takeLink);
    // The watchdog closes the port before it says so (the read time-out's box comes after, and
    // waits for OK); a port closed on purpose, as the program ends, says so while still open.
    // A closed port says nothing more: the fault stands until a status answer comes again, in
    // this session or the next.
    connect(serial, &SerialInterface::serialClosed, this, [this] {
        if (!m_controller.isOpen())
            m_log.raise(Link, QStringLiteral("Board not answering: no answer to %1, the link is closed")
                                  .arg(m_controller.serial()->lastCommand()));
    });
    connect(controller.interlock(), &Interlock::refused, this,
            [this](const QString &text) { m_log.record(Refusal, text); });
    connect(controller.interlock(), &Interlock::moveFailed, this, [this](const QString &text) { m_log.record(Move, text); });
    connect(controller.interlock(), &Interlock::latchedFaultChanged, this, [this] {
        takeLaser();
        takeStage();
    });
}

void AlarmWatch::readOutFailed(const QStringList &unread)
{
    if (!unread.isEmpty())
        m_log.record(ReadOut, QStringLiteral("Not read from the board: ") + unread.join(QStringLiteral(", ")));
}

void AlarmWatch::takeControllerStatus()
{
    AbortCodeMessages *messages = m_controller.abortMessages();
    if (m_controller.estopOpen())
        m_log.raise(EmergencyStop, messages->message(AbortCodeMessages::EstopCode));
    else
        m_log.clear(EmergencyStop);

    if (m_controller.abortActive()) {
        // As the abort box says it; a code the table does not know is said as the box says that.
        const int code = m_controller.lastAbortCode();
        const QString text = code > 0 ? messages->message(code) : AbortCodeMessages::UnknownCodeMessage;
        if (m_log.isActive(Abort) && m_log.activeText(Abort) != text)
            m_log.clear(Abort);   // a different abort than the one last recorded
        m_log.raise(Abort, text);
    } else {
        m_log.clear(Abort);
    }

    takeLink();
    // Without a stage there is no stage status: no doors or laser to watch.
    if (!m_controller.stageInstalled()) {
        m_log.clear(Doors);
        m_log.clear(LaserTrip);
        m_log.clear(AxisError);
    }
}

void AlarmWatch::takeStageStatus()
{
    if (m_controller.axes()->doorState)
        m_log.raise(Doors, QStringLiteral("Doors open"));
    else
        m_log.clear(Doors);
    takeLaser();
    takeStage();
    takeLink();
}

void AlarmWatch::takeLaser()
{
    // As long as the interlock holds it: the board's own trip may be reset long before the
    // operator has cleared it.
    const unsigned tripped = m_controller.interlock()->laserTrippedAxes();
    QStringList axes;
    for (int a = 0; a < 3; ++a) {
        if (tripped & (1u << a))
            axes << QString(QLatin1Char("XYZ"[a]));
    }
    if (axes.isEmpty())
        m_log.clear(LaserTrip);
    else if (!m_log.isActive(LaserTrip))
        m_log.raise(LaserTrip, QStringLiteral("Laser sensor tripped on ") + axes.join(QLatin1Char('/')));
}

void AlarmWatch::takeStage()
{
    const QString seized = m_controller.interlock()->seizedAxis();
    if (seized.isEmpty())
        m_log.clear(SeizedAxis);
    else
        m_log.raise(SeizedAxis, seized);
    const QString error = m_controller.axes()->axisErrorText();
    if (error.isEmpty())
        m_log.clear(AxisError);
    else if (m_log.activeText(AxisError) != error) {
        m_log.clear(AxisError);   // another error than the one last recorded
        m_log.raise(AxisError, error);
    }
}

void AlarmWatch::takeLink()
{
    const SerialInterface *serial = m_controller.serial();
    if (!m_controller.isOpen())
        return;   // said by the read time-out; settled by the next status answer
    if (serial->answersInStep())
        m_log.clear(Link);
    else
        m_log.raise(Link, QStringLiteral("Board not answering properly: its answers are out of step"));
}
