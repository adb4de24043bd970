#include "AlarmWatch.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "PlasmaController.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"

using namespace AlarmCatalogue;

namespace {

const QString DoorsOpenText = QStringLiteral("Doors open");
const QString SlowText = QStringLiteral("Board answering slowly: the tool's state is seen late and a stop goes out late");

} // namespace

AlarmWatch::AlarmWatch(PlasmaController &controller, AlarmLog &log, QObject *parent)
    : QObject(parent), m_controller(controller), m_log(log)
{
    SerialInterface *serial = controller.serial();
    connect(&controller, &PlasmaController::statusTaken, this, &AlarmWatch::takeControllerStatus);
    connect(controller.axes(), &AxesController::stageStatusRead, this, &AlarmWatch::takeStageStatus);
    connect(serial, &SerialInterface::answersInStepChanged, this, &AlarmWatch::takeLink);
    connect(serial, &SerialInterface::answersSlowChanged, this, [this](bool slow) {
        if (slow)
            m_log.raise(SlowBoard, SlowText);
        else
            m_log.clear(SlowBoard);
    });
    // The watchdog closes the port before it says so; a port closed on purpose, as the program
    // ends, says so while still open. A closed port says nothing more: the fault stands until a
    // status answer comes again, in this session or the next.
    connect(serial, &SerialInterface::serialClosed, this, [this] {
        if (!m_controller.isOpen()) {
            m_log.raise(Link, QStringLiteral("Board not answering: no answer to %1, the link is closed")
                                  .arg(m_controller.serial()->lastCommand()));
            // Nothing more is read: how slow the board was no longer tells anything.
            m_log.clear(SlowBoard);
        }
    });
    // The interlock stopped a moving stage for the doors: the position is lost.
    connect(controller.doors(), &DoorSequence::stoppedTheStage, this, [this] {
        m_doorsUnderMotion = true;
        takeDoors();
    });
    connect(controller.interlock(), &Interlock::refused, this,
            [this](const QString &text) { m_log.record(Refusal, text); });
    // A seized axis is its own alarm (it stands until Clear Fault): not a second entry as a move.
    connect(controller.interlock(), &Interlock::moveFailed, this, [this](const QString &text) {
        if (text != m_controller.interlock()->seizedAxis())
            m_log.record(Move, text);
    });
    connect(controller.interlock(), &Interlock::latchedFaultChanged, this, [this] {
        takeLaser();
        takeStage();
    });
    // A safety input default.cfg leaves unknown is known before the board says anything.
    takeConfiguration();
    // The day's log: lines that cannot be written are an alarm until they can again (told from
    // whatever thread logged: taken in on this one).
    const auto takeLog = [this](const QString &failure) {
        if (failure.isEmpty())
            m_log.clear(LogWrite);
        else
            m_log.raise(LogWrite, QStringLiteral("The log cannot be written: ") + failure);
    };
    Logger::setFailureListener([this, takeLog](const QString &failure) {
        QMetaObject::invokeMethod(this, [takeLog, failure] { takeLog(failure); }, Qt::QueuedConnection);
    });
    takeLog(Logger::failure());
    // The alarm record's own file: shown in the list and on the banner all the same (the entry
    // itself cannot be written while it holds; its clear can, once writing works again).
    connect(&log, &AlarmLog::journalFailureChanged, this, [this](const QString &failure) {
        if (failure.isEmpty())
            m_log.clear(JournalWrite);
        else
            m_log.raise(JournalWrite, QStringLiteral("The alarm record cannot be written: ") + failure);
    }, Qt::QueuedConnection);
}

AlarmWatch::~AlarmWatch()
{
    Logger::setFailureListener({});
}

void AlarmWatch::portNotOpened(const QString &error)
{
    m_log.raise(Link, QStringLiteral("Board not connected: ") + error);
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

    // The board's door abort is the door alarm's (one hazard, one alarm).
    const int code = m_controller.lastAbortCode();
    if (m_controller.abortActive() && code != AbortCodeMessages::DoorOpenedCode) {
        // As the board's message table says it; a code the table does not know as that is said.
        const QString text = code > 0 ? messages->message(code) : AbortCodeMessages::UnknownCodeMessage;
        if (m_log.isActive(Abort) && m_log.activeText(Abort) != text)
            m_log.clear(Abort);   // a different abort than the one last recorded
        m_log.raise(Abort, text);
    } else {
        m_log.clear(Abort);
    }

    takeDoors();
    takeLink();
    takeConfiguration();
    // Without a stage there is no stage status: no doors or laser to watch.
    if (!m_controller.stageInstalled()) {
        m_log.clear(LaserTrip);
        m_log.clear(AxisError);
    }
}

void AlarmWatch::takeStageStatus()
{
    takeDoors();
    takeLaser();
    takeStage();
    takeLink();
}

void AlarmWatch::takeDoors()
{
    // Before the stage's first reading the doors are not known: what the record holds stands.
    if (m_controller.stageInstalled() && m_controller.axes()->statusReadings() == 0)
        return;
    const bool latched = m_controller.doorAbortLatched();
    const bool open = m_controller.stageInstalled() && m_controller.axes()->doorState;
    if (!latched && !open) {
        m_log.clear(Doors);
        m_doorsUnderMotion = false;
        return;
    }
    // The most telling of what is known: the board's door abort, the doors opened under a moving
    // stage, or the doors seen open.
    const QString text = latched ? m_controller.abortMessages()->message(AbortCodeMessages::DoorOpenedCode)
                         : m_doorsUnderMotion ? AbortCodeMessages::DoorOpenedWhileMovingMessage
                                              : DoorsOpenText;
    if (!m_log.isActive(Doors))
        m_log.raise(Doors, text);
    else if (m_log.activeText(Doors) == DoorsOpenText
             || (latched && m_log.activeText(Doors) == AbortCodeMessages::DoorOpenedWhileMovingMessage))
        m_log.retext(Doors, text);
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

void AlarmWatch::takeConfiguration()
{
    const Interlock *interlock = m_controller.interlock();
    if (interlock->hazards() & Interlock::ConfigInvalid)
        m_log.raise(AlarmCatalogue::Configuration, QStringLiteral("Safety inputs unknown: ") + interlock->reasonText(Interlock::ConfigInvalid));
    else
        m_log.clear(AlarmCatalogue::Configuration);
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
    // Settled by every answer as well, not only when it changes: one recorded as standing when
    // the program last ended is cleared by this session's first prompt answers.
    if (!serial->answersSlow())
        m_log.clear(SlowBoard);
}
