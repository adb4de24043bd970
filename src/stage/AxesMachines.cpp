// The four stage machines of the axes controller: their transition tables and their steps.
#include "AxesController.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/StateTable.h"

using A = AxesController;

void AxesController::buildInitMachine()
{
    m_ismIdle = newState(&m_initSM, "Idle");
    m_ismStartup = newState(&m_initSM, "Startup");
    m_ismWaitForDone = newState(&m_initSM, "WaitForDone");
    m_ismInitialized = newState(&m_initSM, "Initialized");
    addTransitions<A, A::TransitionSignal>(this, {
        {m_ismIdle, &A::ISM_TransitionStartup, m_ismStartup},
        {m_ismStartup, &A::ISM_TransitionWaitForDone, m_ismWaitForDone},
        {m_ismWaitForDone, &A::ISM_TransitionInitialized, m_ismInitialized},
        {m_ismStartup, &A::ISM_TransitionIdle, m_ismIdle},
        {m_ismWaitForDone, &A::ISM_TransitionIdle, m_ismIdle},
        {m_ismInitialized, &A::ISM_TransitionIdle, m_ismIdle},
    });
    m_initSM.setInitialState(m_ismIdle);
    startNow(m_initSM);
}

void AxesController::buildHomingMachine()
{
    m_hsmIdle = newState(&m_homingSM, "Idle");
    m_hsmRunning = newState(&m_homingSM, "Running");
    m_hsmStartup = newState(m_hsmRunning, "Startup");
    m_hsmWaitParkZ = newState(m_hsmRunning, "WaitParkZ");
    m_hsmHomeXY = newState(m_hsmRunning, "HomeXY");
    m_hsmWaitHomeXY = newState(m_hsmRunning, "WaitHomeXY");
    m_hsmHomeZ = newState(m_hsmRunning, "HomeZ");
    m_hsmWaitHomeZ = newState(m_hsmRunning, "WaitHomeZ");
    m_hsmShutdown = newState(&m_homingSM, "Shutdown");
    m_hsmRunning->setInitialState(m_hsmStartup);
    addTransitions<A, A::TransitionSignal>(this, {
        {m_hsmIdle, &A::HSM_TransitionStartup, m_hsmRunning},
        {m_hsmStartup, &A::HSM_TransitionStartupToWaitParkZ, m_hsmWaitParkZ},
        {m_hsmWaitParkZ, &A::HSM_TransitionWaitParkZToHomeXY, m_hsmHomeXY},
        {m_hsmHomeXY, &A::HSM_TransitionHomeXYToWaitHomeXY, m_hsmWaitHomeXY},
        {m_hsmWaitHomeXY, &A::HSM_TransitionHomeXYToHomeZ, m_hsmHomeZ},
        {m_hsmHomeZ, &A::HSM_TransitionHomeZToWaitHomeZ, m_hsmWaitHomeZ},
        {m_hsmRunning, &A::HSM_TransitionIdle, m_hsmIdle},
        {m_hsmShutdown, &A::HSM_TransitionIdle, m_hsmIdle},
        {m_hsmRunning, &A::HSM_TransitionShutdown, m_hsmShutdown},
        {m_hsmIdle, &A::HSM_TransitionShutdown, m_hsmShutdown},
    });
    m_homingSM.setInitialState(m_hsmIdle);
    startNow(m_homingSM);
    connect(m_hsmIdle, &QState::entered, this, &AxesController::homingIdle);
}

void AxesController::buildTwoSpotMachine()
{
    m_tssmIdle = newState(&m_twoSpotSM, "Idle");
    m_tssmRunning = newState(&m_twoSpotSM, "Running");
    m_tssmStartup = newState(m_tssmRunning, "Startup");
    m_tssmGetFirst = newState(m_tssmRunning, "GetFirst");
    m_tssmJoyBtnOff = newState(m_tssmRunning, "JoyBtnOff");
    m_tssmGetSecond = newState(m_tssmRunning, "GetSecond");
    m_tssmJoyBtnOff2 = newState(m_tssmRunning, "JoyBtnOff2");
    m_tssmShutdown = newState(&m_twoSpotSM, "Shutdown");
    m_tssmRunning->setInitialState(m_tssmStartup);
    addTransitions<A, A::TransitionSignal>(this, {
        {m_tssmIdle, &A::TSSM_TransitionStartup, m_tssmRunning},
        {m_tssmStartup, &A::TSSM_TransitionGetFirst, m_tssmGetFirst},
        {m_tssmGetFirst, &A::TSSM_TransitionJoyBtnOff, m_tssmJoyBtnOff},
        {m_tssmJoyBtnOff, &A::TSSM_TransitionGetSecond, m_tssmGetSecond},
        {m_tssmGetSecond, &A::TSSM_TransitionJoyBtnOff2, m_tssmJoyBtnOff2},
        {m_tssmRunning, &A::TSSM_TransitionIdle, m_tssmIdle},
        {m_tssmShutdown, &A::TSSM_TransitionIdle, m_tssmIdle},
        {m_tssmRunning, &A::TSSM_TransitionShutdown, m_tssmShutdown},
    });
    m_twoSpotSM.setInitialState(m_tssmIdle);
    startNow(m_twoSpotSM);
    connect(m_tssmIdle, &QState::entered, this, &AxesController::twoSpotIdle);
}

void AxesController::buildStageTestMachine()
{
    m_stsmIdle = newState(&m_stageTestSM, "Idle");
    m_stsmRunning = newState(&m_stageTestSM, "Running");
    m_stsmStartup = newState(m_stsmRunning, "Startup");
    m_stsmMaxX = newState(m_stsmRunning, "MaxX");
    m_stsmMaxY = newState(m_stsmRunning, "MaxY");
    m_stsmMinX = newState(m_stsmRunning, "MinX");
    m_stsmMinY = newState(m_stsmRunning, "MinY");
    m_stsmShutdown = newState(&m_stageTestSM, "Shutdown");
    m_stsmRunning->setInitialState(m_stsmStartup);
    addTransitions<A, A::TransitionSignal>(this, {
        {m_stsmIdle, &A::STSM_TransitionStartup, m_stsmRunning},
        {m_stsmStartup, &A::STSM_TransitionMaxX, m_stsmMaxX},
        {m_stsmMinY, &A::STSM_TransitionMaxX, m_stsmMaxX},
        {m_stsmMaxX, &A::STSM_TransitionMaxY, m_stsmMaxY},
        {m_stsmMaxY, &A::STSM_TransitionMinX, m_stsmMinX},
        {m_stsmMinX, &A::STSM_TransitionMinY, m_stsmMinY},
        {m_stsmRunning, &A::STSM_TransitionIdle, m_stsmIdle},
        {m_stsmShutdown, &A::STSM_TransitionIdle, m_stsmIdle},
        {m_stsmRunning, &A::STSM_TransitionShutdown, m_stsmShutdown},
    });
    m_stageTestSM.setInitialState(m_stsmIdle);
    startNow(m_stageTestSM);
    connect(m_stsmIdle, &QState::entered, this, &AxesController::stageTestIdle);
}

bool AxesController::isStageBusy() const
{
    return !(m_ismIdle->active() && m_hsmIdle->active() && m_tssmIdle->active() && m_stsmIdle->active());
}

void AxesController::setMachinesIdle()
{
    emit ISM_TransitionIdle(QPrivateSignal());
    emit HSM_TransitionIdle(QPrivateSignal());
    emit TSSM_TransitionIdle(QPrivateSignal());
    emit scanEndRequested();
    emit STSM_TransitionIdle(QPrivateSignal());
}

void AxesController::startTwoSpotTeaching() { emit TSSM_TransitionStartup(QPrivateSignal()); }
void AxesController::startStageTest() { emit STSM_TransitionStartup(QPrivateSignal()); }
void AxesController::stopStageTest() { emit STSM_TransitionShutdown(QPrivateSignal()); }
void AxesController::startInitialisation() { emit ISM_TransitionStartup(QPrivateSignal()); }
void AxesController::startHoming() { emit HSM_TransitionStartup(QPrivateSignal()); }
void AxesController::stopHoming() { emit HSM_TransitionShutdown(QPrivateSignal()); }
void AxesController::stopTeaching() { emit TSSM_TransitionShutdown(QPrivateSignal()); }
void AxesController::abandonInitialisation() { emit ISM_TransitionIdle(QPrivateSignal()); }
void AxesController::abandonHoming() { emit HSM_TransitionIdle(QPrivateSignal()); }
void AxesController::abandonTeaching() { emit TSSM_TransitionIdle(QPrivateSignal()); }
void AxesController::abandonStageTest() { emit STSM_TransitionIdle(QPrivateSignal()); }
void AxesController::forgetJoystickMode() { emit joystickEnabledStateChange(false); }
bool AxesController::isTwoSpotRunning() const { return !m_tssmIdle->active(); }
bool AxesController::isStageTestRunning() const { return !m_stsmIdle->active(); }
bool AxesController::isInitialising() const { return !m_ismIdle->active(); }
bool AxesController::isHoming() const { return !m_hsmIdle->active(); }
QString AxesController::initialisationState() const { return activeStateName(m_initSM); }
QString AxesController::homingState() const { return activeStateName(m_homingSM); }
QString AxesController::stageTestState() const { return activeStateName(m_stageTestSM); }

void AxesController::runInitStateMachine()
{
    if (m_ismStartup->active()) {
        if (heldBack(Motion::Initialise, QStringLiteral("initialisation"))) {
            emit ISM_TransitionIdle(QPrivateSignal());
            return;
        }
        emit TSSM_TransitionIdle(QPrivateSignal());
        emit HSM_TransitionIdle(QPrivateSignal());
        emit scanEndRequested();
        stopAllAxes();
        n2PurgeOff();
        initializeAxes();
        emit stageMessage(QStringLiteral("Initializing Axes"));
        emit initialisationStarted();
        Logger::info(QStringLiteral("Initializing Axes"));
        emit ISM_TransitionWaitForDone(QPrivateSignal());
    } else if (m_ismWaitForDone->active()) {
        if (isStageReady())
            emit ISM_TransitionInitialized(QPrivateSignal());
    } else if (m_ismInitialized->active()) {
        stageInitialized = true;
        emit stageMessage(QStringLiteral("Stage Initialized"));
        emit initialisationDone();
        Logger::info(QStringLiteral("Stage Initialized"));
        emit ISM_TransitionIdle(QPrivateSignal());
    }
}

void AxesController::runHomingStateMachine()
{
    const float zSpeed = static_cast<float>(m_z->maxSpeed());
    const float zPark = static_cast<float>(zPinsBuriedPosition);
    if (m_hsmStartup->active()) {
        if (!isStageReady())
            return;
        emit ISM_TransitionIdle(QPrivateSignal());
        emit homingStarted();
        emit stageMessage(QStringLiteral("Homing Startup - Parking Z"));
        moveAxis(2, zSpeed, zPark);
        Logger::info(QStringLiteral("Homing Start"));
        Logger::info(QStringLiteral("Move Z at: ") + fixed2(m_z->maxSpeed()) + QStringLiteral(" /sec ")
                     + QStringLiteral("to: ") + fixed2(zPinsBuriedPosition));
        emit HSM_TransitionStartupToWaitParkZ(QPrivateSignal());
    } else if (m_hsmWaitParkZ->active()) {
        if (!isStageReady())
            return;
        emit HSM_TransitionWaitParkZToHomeXY(QPrivateSignal());
        Logger::info(QStringLiteral("Homing Z Parked"));
        emit stageMessage(QStringLiteral("Z - Parked"));
    } else if (m_hsmHomeXY->active()) {
        emit stageMessage(QStringLiteral("Homing X & Y"));
        Logger::info(QStringLiteral("Homing X & Y"));
        Logger::info(QStringLiteral("Move X Speed: ") + fixed2(m_x->maxSpeed()) + QStringLiteral(" /sec ")
                     + QStringLiteral("Move Y Speed: ") + fixed2(m_y->maxSpeed()) + QStringLiteral(" /sec"));
        moveAxis(0, static_cast<float>(m_x->maxSpeed()), static_cast<float>(m_x->loadPosition()));
        moveAxis(1, static_cast<float>(m_y->maxSpeed()), static_cast<float>(m_y->loadPosition()));
        Logger::info(QStringLiteral("X to: ") + fixed2(m_x->loadPosition()) + QStringLiteral(" Y to: ")
                     + fixed2(m_y->loadPosition()));
        emit HSM_TransitionHomeXYToWaitHomeXY(QPrivateSignal());
    } else if (m_hsmWaitHomeXY->active()) {
        if (!isStageReady())
            return;
        emit HSM_TransitionHomeXYToHomeZ(QPrivateSignal());
        Logger::info(QStringLiteral("X & Y Homed"));
        emit stageMessage(QStringLiteral("X & Y Homed"));
    } else if (m_hsmHomeZ->active()) {
        emit stageMessage(QStringLiteral("Homing Z"));
        Logger::info(QStringLiteral("Homing Z"));
        moveAxis(2, zSpeed, zPark);
        Logger::info(QStringLiteral("Z to ") + fixed2(zPinsBuriedPosition));
        emit HSM_TransitionHomeZToWaitHomeZ(QPrivateSignal());
    } else if (m_hsmWaitHomeZ->active()) {
        if (!isStageReady())
            return;
        emit stageMessage(QStringLiteral("Z Homed"));
        emit stageMessage(QStringLiteral("Homing Complete"));
        emit homingDone();
        Logger::info(QStringLiteral("Z Homed"));
        emit HSM_TransitionIdle(QPrivateSignal());
    } else if (m_hsmShutdown->active()) {
        emit stageMessage(QStringLiteral("Operator Abort Homing"));
        Logger::info(QStringLiteral("Operator Abort Homing"));
        stopAllAxes();
        moveAxis(2, zSpeed, zPark, Motion::Retreat);
        emit HSM_TransitionIdle(QPrivateSignal());
        emit homingDone();
    }
}

bool AxesController::teachingTimedOut()
{
    if (m_clock.elapsed() - m_teachSpotSinceMs <= m_teachSpotMs)
        return false;
    // Nobody is teaching any more: the board leaves joystick mode rather than wait for ever.
    const QString text =
        QStringLiteral("Teaching the scan box stopped: no spot taken within %1 s").arg(m_teachSpotMs / 1000.0);
    Logger::warning(text);
    emit stageMessage(text);
    disableJoystick();
    emit TSSM_TransitionIdle(QPrivateSignal());
    emit teachingDone();
    return true;
}

void AxesController::runTwoSpotStateMachine()
{
    const bool waitingForSpot = m_tssmGetFirst->active() || m_tssmJoyBtnOff->active() || m_tssmGetSecond->active()
                                || m_tssmJoyBtnOff2->active();
    if (waitingForSpot && teachingTimedOut())
        return;
    if (m_tssmStartup->active()) {
        m_teachSpotSinceMs = m_clock.elapsed();
        enableJoystick();
        emit HSM_TransitionIdle(QPrivateSignal());
        emit scanEndRequested();
        emit teachingStarted();
        Logger::info(QStringLiteral("TwoSpotSM Start Up"));
        emit TSSM_TransitionGetFirst(QPrivateSignal());
    } else if (m_tssmGetFirst->active()) {
        if (joystickEnabled && joystickButtonPressed) {
            twoSpotX1 = xRelativeToBase - m_x->currentPosition();
            twoSpotY1 = yRelativeToBase - m_y->currentPosition();
            m_teachSpotSinceMs = m_clock.elapsed();
            Logger::info(QStringLiteral("TwoSpotSM Got First"));
            emit TSSM_TransitionJoyBtnOff(QPrivateSignal());
        }
    } else if (m_tssmJoyBtnOff->active()) {
        if (joystickEnabled && !joystickButtonPressed) {
            Logger::info(QStringLiteral("TwoSpotSM Getting Second"));
            emit TSSM_TransitionGetSecond(QPrivateSignal());
        }
    } else if (m_tssmGetSecond->active()) {
        if (joystickEnabled && joystickButtonPressed) {
            twoSpotX2 = xRelativeToBase - m_x->currentPosition();
            twoSpotY2 = yRelativeToBase - m_y->currentPosition();
            emit xLimitsChanged(qMin(twoSpotX1, twoSpotX2), qMax(twoSpotX1, twoSpotX2));
            emit yLimitsChanged(qMin(twoSpotY1, twoSpotY2), qMax(twoSpotY1, twoSpotY2));
            Logger::info(QStringLiteral("TwoSpotSM Got Second - done"));
            emit TSSM_TransitionJoyBtnOff2(QPrivateSignal());
        }
    } else if (m_tssmJoyBtnOff2->active()) {
        if (joystickEnabled && !joystickButtonPressed)
            emit TSSM_TransitionShutdown(QPrivateSignal());
    } else if (m_tssmShutdown->active()) {
        disableJoystick();
        emit TSSM_TransitionIdle(QPrivateSignal());
        emit teachingDone();
    }
}

void AxesController::stageTestMove(Axis *axis, int number, const char *label, const char *countLabel, int &count,
                                   double position)
{
    Logger::info(QLatin1String(label));
    if (stageTestLogsCounts)
        Logger::info(QLatin1String(countLabel) + QString::number(count));
    moveAxis(number, static_cast<float>(axis->maxSpeed()), static_cast<float>(position));
    ++count;
}

void AxesController::runStageTestStateMachine()
{
    struct Leg
    {
        QState *state;
        int axis;
        bool toMax;
        const char *label;
        bool zUp;
        TransitionSignal next;
    };
    const Leg legs[] = {
        {m_stsmMaxX, 0, true, "Stage Test - Max X", true, &A::STSM_TransitionMaxY},
        {m_stsmMaxY, 1, true, "Stage Test - Max Y", false, &A::STSM_TransitionMinX},
        {m_stsmMinX, 0, false, "Stage Test - Min X", true, &A::STSM_TransitionMinY},
        {m_stsmMinY, 1, false, "Stage Test - Min Y", false, &A::STSM_TransitionMaxX},
    };

    if (m_stsmStartup->active()) {
        emit TSSM_TransitionIdle(QPrivateSignal());
        emit HSM_TransitionIdle(QPrivateSignal());
        emit scanEndRequested();
        xMoveCount = yMoveCount = zMoveCount = 0;
        emit STSM_TransitionMaxX(QPrivateSignal());
        Logger::info(QStringLiteral("Stage Test Started"));
        return;
    }
    if (m_stsmShutdown->active()) {
        Logger::info(QStringLiteral("Stage Test Shutting Down"));
        stopAllAxes();
        emit STSM_TransitionIdle(QPrivateSignal());
        return;
    }
    for (const Leg &leg : legs) {
        if (!leg.state->active())
            continue;
        if (!isStageReady())
            return;
        Axis *moved = axis(leg.axis);
        stageTestMove(moved, leg.axis, leg.label, leg.axis == 0 ? "X movements: " : "Y movements: ",
                      leg.axis == 0 ? xMoveCount : yMoveCount, leg.toMax ? moved->maxPosition() : 0.0);
        if (stageTestMovesZ)
            stageTestMove(m_z, 2, leg.zUp ? "Stage Test - Max Z" : "Stage Test - Min Z", "Z movements: ",
                          zMoveCount, leg.zUp ? m_z->maxPosition() : 0.0);
        emit(this->*leg.next)(QPrivateSignal());
        return;
    }
}
