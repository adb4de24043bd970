#pragma once

#include "AbortCodeMessages.h"
#include "Interlock.h"
#include "ScanPlan.h"
#include "ScanSequence.h"
#include "core/Configuration.h"
#include "CollisionPass.h"
#include "DoorSequence.h"
#include "devices/LightTower.h"
#include "devices/MFC.h"
#include "devices/PWR.h"
#include "devices/PlasmaHead.h"
#include "devices/Tuner.h"
#include "link/SerialSettings.h"
#include "stage/AxesController.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PlasmaRecipe;
class SerialInterface;

// The one object through which the program runs the plasma process. It owns the serial link to
// the controller board, the device models, the abort table, the stage and the recipe, reads the
// board's parameters at start-up, polls its status, sends the recipe's setpoints and runs the
// run around the scan of each step (`ScanSequence`), with the collision pass (`CollisionPass`) and
// the door sequence (`DoorSequence`).
// Every command is one exchange on the link (the command and its answer), one at a time.
//
// Its work is split by concern over several files: this core with the start-up read-out and the
// operator's Reset, the status and aborts, recipe execution, and the scan run.
class PlasmaController : public QObject
{
    Q_OBJECT
public:
    // The error word an axis reports while the laser sensor is tripped.
    static constexpr int LaserTripError = Axis::LaserTripError;

    explicit PlasmaController(QObject *parent = nullptr);
    ~PlasmaController() override;

    // Port access for the main window.
    bool openPort(const SerialSettings &settings);
    void closePort();
    bool isOpen() const;
    QString errorString() const;
    SerialInterface *serial() const { return m_serial; }

    // A command whose answer nobody waits for, queued on the link.
    void send(const QString &command);

    // Controller commands, queued on the link; a read's answer is taken in when it comes.
    // take gets whether the board reports a stage (an answer that says nothing: yes).
    void readStageInstalled(std::function<void(bool installed)> take);
    void sendConnectNotice();
    void setHandshake(bool on);
    // The start-up read-out, one value after another; then (if given) runs once all have come.
    void readControllerParameters(bool stageInstalled, std::function<void()> then = {});
    // As the board said at start-up (a stage is assumed until then).
    bool stageInstalled() const { return m_stageInstalled; }
    // What the start-up read-out could not read (after asking twice), by name ("MFC 2 range").
    QStringList unreadValues() const { return m_unread; }
    // Of those, what the plasma's setpoints are bounded by (MFC count and ranges, maximum power),
    // and what the scan's rows are made from (the head's slit): nothing that needs them may start.
    QStringList unreadSetpointBounds() const { return m_unreadNeeded; }
    QStringList unreadHeadGeometry() const { return m_headUnread; }
    void enableLaserSensor();
    void disableLaserSensor();
    void stepTunerC1Left();
    void stepTunerC1Right();
    void setLampLevel(int percent);
    void setMFCFlow(int mfcNumber, double flow);

    // The poll cycle.
    // The controller's status read; then (if given) runs once it, and the abort code it may ask
    // for, have been taken in and weighed by the interlock.
    void pollStatus(std::function<void()> then = {});
    void parseStatus(const QString &response, std::function<void()> then = {});
    void checkScanAutoStart();
    void checkLaserSensor();
    // One step of every machine that moves the stage, on the stage status just read: the
    // initialisation, stage test, homing, teaching, scan and collision machines, in that order;
    // then (if given) runs once the step has been taken.
    void stepStageSequences(std::function<void()> then = {});
    void runDoorOpenStateMachine();
    bool isStageSequenceActive() const;
    // The operator's Reset: the stage initialised again (and, after doors that stopped it, sent
    // to the load position). The door abort ends here, with the doors closed and the board's
    // abort gone. False, with the reason said, when the interlock holds it back.
    bool operatorReset();
    // The scan button and the engineer's Stop: the scan (after its collision pass) starts, or
    // ends in order (plasma off, the stage home).
    void startScan();
    void stopScan();
    // What runs of the scan and its collision pass ends at once, where it stands (the interlock
    // has stopped the stage and the plasma already).
    void abandonScan();
    void abandonCollisionPass();
    // Doors opened under a stage the interlock stopped: the door sequence takes over (the stage
    // initialised again once they are closed and Reset is pressed, then sent home).
    void doorsOpenedUnderMotion();
    // The door sequence ends where it stands (its wait for Reset given up).
    void abandonDoorSequence();

    // The Start button: the recipe's plasma and, once it is on, the scan. With a collision pass
    // still to pass, the pass runs first, unlit, and the plasma comes on after it.
    void startRecipeRun();
    // The board's status as it is when decide's turn on the line comes (before switching the
    // plasma on): both statuses read again first when older than FreshStatusMs. decide gets
    // whether the board gave statuses of its own.
    void withFreshStatus(std::function<void(bool fresh)> decide);
    // The controller's status was read after the stage's last reading: whatever halted the axes
    // that reading shows (an abort, an emergency stop) is known.
    bool statusNewerThanStage() const;

    // Recipes.
    enum class OpenResult { Opened, NoStepCount, InvalidFile, BadValue };
    // Reads the file once and checks those bytes; only a file whose every step passes replaces
    // the recipe, wholly. problem says what was refused: the file (a bad step count, a value that
    // is not one text) or, for a bad value, its step, key, value and allowed range.
    OpenResult openRecipe(const QString &filePath, QString *problem = nullptr);
    // Logs which recipe a run uses: file, SHA-256 of its bytes, edited since opened or not.
    void recordRecipe(const QString &what) const;
    // Sends step n's setpoints; false (nothing sent, the reason logged) when a value is out of bounds.
    bool loadRecipeStep(int n);
    // The rows step n of the recipe makes, on the stage and head as read; nothing when the step
    // makes none (its overlap leaves no row width).
    std::optional<ScanPlan> scanPlan(int step) const;
    // The scan of the step under way (its plan, cycle and row).
    const ScanSequence *scan() const { return &m_scan; }
    ScanSequence *scan() { return &m_scan; }
    // Why the step the scan would run cannot be scanned, if it cannot.
    std::optional<QString> scanRefusal(int step);
    // Why a run from step `from` to the recipe's last step cannot be scanned, if it cannot: every
    // step it will run is checked before anything starts.
    std::optional<QString> runRefusal(int from);
    // The first step of such a run that cannot be scanned, if one cannot; with why.
    std::optional<int> refusedStep(int from);
    std::optional<QPair<int, QString>> firstRefusal(int from);
    void setScanBoxToWafer();

    // Accessors.
    const QList<MFC *> &mfcList() const { return m_mfcList; }
    MFC *findMFC(int mfcNumber) const;
    PlasmaHead *head() { return &m_head; }
    Tuner *tuner1() { return &m_tuner1; }
    Tuner *tuner2() { return &m_tuner2; }
    PWR *pwr() { return &m_pwr; }
    LightTower *lightTower() { return &m_lightTower; }
    PlasmaRecipe *recipe() const { return m_recipe; }
    AxesController *axes() { return &m_axes; }
    AbortCodeMessages *abortMessages() { return &m_abortMessages; }
    bool plasmaOn() const { return m_plasmaOn; }
    // The plasma is on, or asked for, and "$8700%" has not been sent since.
    bool plasmaLive() const { return m_plasmaRequested || (m_plasmaOn && !m_plasmaOffSent); }
    int lastAbortCode() const { return m_lastAbortCode; }
    Interlock *interlock() { return &m_interlock; }
    const Configuration &configuration() const { return m_config; }
    int statusWord() const { return m_statusWord; }
    bool abortActive() const { return m_abortActive; }
    bool estopOpen() const { return m_estopOpen; }
    bool doorAbortLatched() const { return m_doorAbortLatched; }
    // The stage status reading current when the board's door abort came (see m_doorAbortReading).
    int doorAbortReading() const { return m_doorAbortReading; }
    DoorSequence *doors() { return &m_doors; }
    // The board's own "yellow" bit in its status answer.
    bool statusYellow() const { return m_statusYellow; }
    bool scanRunning() const { return m_scan.running(); }
    bool collisionPassed() const { return m_collisionPassed; }
    bool collisionRequired() const { return m_collisionRequired; }
    void setCollisionPassed(bool passed) { m_collisionPassed = passed; }
    void setCollisionRequired(bool required) { m_collisionRequired = required; }
    bool runRecipeAfterCollision() const { return m_runRecipeAfterCollision; }
    void setRunRecipeAfterCollision(bool run) { m_runRecipeAfterCollision = run; }
    const int *waferSizes() const { return m_waferSizes; }
    const QStringList &waferSizeNames() const { return m_waferSizeNames; }
    void setWaferDiameter(int mm) { m_waferDiameter = mm; }
    int waferDiameter() const { return m_waferDiameter; }

    // The end of a scan run: completed, or not (stopped, refused on the way, stopped by the
    // interlock), with the reason. A run that did not complete leaves the plasma off and, when
    // its recipe could not go on, sends the stage home.
    void endScanRun(bool completed, const QString &reason);

    // Which state each machine is in, by name ("Idle", "Startup", ...): for the views and tests.
    QString scanState() const;
    QString collisionState() const;
    QString doorOpenState() const;

signals:
    void plasmaStateChanged(bool plasmaActive);
    void batchIDLoggingIsActive();
    void scanStarted();
    void scanDone();
    void scanMessage(QString status);
    void collisionPassMessage(QString status);
    void recipeExecutionStateChanged(bool state);
    void scanBoxChanged();
    void mfcCountRead(int numMFCs);
    // A scan run began (its first step's scan is starting; a collision pass may run first), and
    // it ended: "Scanning Completed" is for a completed one only. Every runStarted() is followed by
    // one scanEnded().
    void runStarted();
    void scanEnded(bool completed, QString reason);
    // Start's plasma has been asked for, the scan to follow once the board reports it on: the run
    // has begun for its record, though its scan has not (runStarted() comes with the scan).
    void runRequested();
    // A status answer has been taken in and the interlock has acted on it: for the alarm record.
    void statusTaken();
    // The emergency stop, pressed, has been released: the board's parameters are read again.
    void emergencyStopReleased();
    // The doors are closed after they stopped a moving stage (or after the board's door abort):
    // the stage waits for the operator's Reset, which initialises it and sends it to the load
    // position.
    void doorsClosedAwaitingReset();

public slots:
    double handleGetMFCRecipeFlowCommand(QString &responseStr);
    void handleSetMFCRecipeFlowCommand(int mfcNumber, double recipeFlow);
    void handleSetTuner1RecipePositionCommand(int recipePosition);
    void handleSetTuner2RecipePositionCommand(int recipePosition);
    void handleSetTunersAutoTuneCommand(bool value);
    void handleSetPWRRecipeWattsCommand(int recipeWatts);
    void RunRecipe(bool newRunState);
    void setLightTower();
    void xLimitsChanged(double xmin, double xmax);
    void yLimitsChanged(double ymin, double ymax);

private:
    // The collision pass has passed: the plasma Start asked for comes on, or the scan starts.
    void collisionPassPassed();
    void takeStatus(const QString &response);
    void updatePlasmaBit();
    void updateEstopBit();
    void updateAbortBit();
    void decodeAbortCode(const QString &response);
    // The status is taken in: the interlock weighs it, then runs then.
    void statusWeighed(const std::function<void()> &then);
    void switchPlasma(bool on);
    std::optional<bool> statusBit(const char *key) const;
    void loadMFCSetpoints(int n);
    void loadPWRSetpoint(int n);
    void loadTuner1Setpoint(int n);
    void loadTuner2Setpoint(int n);
    QString lastCommand() const;
    enum class ValueKind { Any, Number, Integer };
    // One read of the start-up read-out: the value text cut from the answer (from `from`, `chop`
    // characters off its end, or `width` characters when given), asked for again once when the
    // answer is not whole; nothing when it still is not.
    void readValue(const QString &command, int from, int chop, ValueKind kind, int width,
                   std::function<void(const std::optional<QString> &value)> take);
    // Runs work once the reads queued before it have been answered.
    void afterReads(std::function<void()> work);
    // A value that could not be read: logged (the failure text and the last command) and listed.
    void unread(const QString &what, const QString &failure, const char *tail, bool needed = false);
    // The scan's questions: a step starts (refused, a collision pass first, or its rows swept),
    // a step's cycles are done (the next step, or the run's end), the operator's stop has parked.
    void scanStepStarting();
    void scanStepScanned();
    void scanStopped();
    // The run cannot go on (a step refused, a move that never finished): plasma off, stage home.
    void failScanRun(const QString &reason);

    QList<MFC *> m_mfcList;
    LightTower m_lightTower;
    SerialInterface *m_serial;
    Configuration m_config;
    AxesController m_axes;
    int m_waferSizes[6] = {0, 50, 100, 150, 200, 300};
    QStringList m_waferSizeNames;
    bool m_stageInstalled = true;
    int m_waferDiameter = 0;
    PlasmaRecipe *m_recipe;
    PlasmaHead m_head;
    Tuner m_tuner1;
    Tuner m_tuner2;
    PWR m_pwr;

    ScanSequence m_scan{m_axes, *m_recipe};
    CollisionPass m_collision{*this};
    DoorSequence m_doors{*this};
    AbortCodeMessages m_abortMessages;

    int m_statusWord = 0;
    bool m_abortActive = false;
    bool m_estopOpen = false;
    bool m_plasmaOn = false;
    bool m_doorAbortLatched = false;
    // The stage status reading current when the door abort came. The abort is polled before the
    // stage in each cycle, so that reading may predate the doors opening: the doors count as
    // closed again only on a later one.
    int m_doorAbortReading = 0;
    bool m_statusYellow = false;
    bool m_collisionPassed = false;
    bool m_collisionRequired = false;
    bool m_runRecipeAfterCollision = false;

    // The last reported plasma, emergency-stop and abort bits: only changes are acted on.
    bool m_reportedPlasma = false;
    bool m_reportedEstop = false;
    bool m_reportedAbort = false;
    bool m_abortCodeWanted = false;   // an abort just reported: its code is read next
    int m_plasmaDecisions = 0;        // plasma on asked for, or off sent: an on decided later must be the latest
    bool m_laserTripLogged = false;
    // The automatic start found the step unscannable; it waits for the plasma or the step to change
    // instead of refusing again on every poll cycle.
    bool m_autoStartRefused = false;
    // All six MFCs; m_mfcList holds those the board reports as fitted.
    QList<MFC *> m_allMfcs;

    Interlock m_interlock;
    // "$8701%" went out and no "$8700%" since; and "$8700%" went out since the plasma was last on.
    bool m_plasmaRequested = false;
    bool m_plasmaOffSent = false;
    // The plasma was asked for with the automatic scan: its scan starts once, when it comes on.
    bool m_autoStartArmed = false;
    int m_lastAbortCode = 0;
    // The plasma asked for by Start while a collision pass must run first: it comes on once the
    // pass has passed, never during it.
    bool m_plasmaAfterPass = false;
    QElapsedTimer m_statusClock;
    qint64 m_lastStatusMs = -1;   // on m_statusClock: the last status answer with a status word
    quint64 m_statusAnswer = 0;   // the link's answer count at that answer
    QStringList m_unread;
    QStringList m_unreadNeeded;
    QStringList m_headUnread;
    // A scan run is under way (from its first start to its end), and its start was announced.
    bool m_runActive = false;
};
