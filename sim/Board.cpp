#include "Board.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// First-order lag: value moves toward target with time constant tau (s) over dt (s).
double follow(double value, double target, double dt, double tau)
{
    return target + (value - target) * std::exp(-dt / tau);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString hex2(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

constexpr double TunerMatch = 47.5;   // where auto-tune settles with the plasma lit

} // namespace

Board::Board(const BoardProfile &profile, double timeScale)
    : m_profile(profile),
      m_timeScale(timeScale),
      m_rfSetpoint(profile.rfSetpoint),
      m_tunerSetpoint(profile.tunerSetpoint),
      m_tunerActual(profile.tunerSetpoint),
      m_autoTune(profile.autoTune),
      m_temperature(profile.headTemperature)
{
    std::copy(std::begin(profile.mfcSetpoint), std::end(profile.mfcSetpoint), std::begin(m_mfcSetpoint));
    m_clock.start();
}

void Board::advance()
{
    const qint64 now = this->now();
    const double dt = (now - m_lastMs) / 1000.0;
    m_lastMs = now;

    if (m_executing && !m_plasma && m_plasmaOnAt >= 0 && now >= m_plasmaOnAt && !m_estop && !m_abort)
        m_plasma = true;

    for (int i = 0; i < 6; ++i) {
        const bool fitted = i < m_profile.mfcCount;
        double target = m_executing ? m_mfcSetpoint[i] : m_mfcDirect[i];
        target = fitted ? std::clamp(target, 0.0, m_profile.mfcRange[i]) : 0.0;
        m_mfcActual[i] = follow(m_mfcActual[i], target, dt, 0.3);
    }
    const double forwardTarget = m_plasma ? std::clamp(m_rfSetpoint, 0, m_profile.maxRfPower) : 0;
    m_forward = follow(m_forward, forwardTarget, dt, 0.2);
    m_reflected = follow(m_reflected, m_forward * (m_autoTune ? 0.02 : 0.08), dt, 0.2);
    const double tunerTarget = (m_autoTune && m_plasma) ? TunerMatch : m_tunerSetpoint;
    m_tunerActual = follow(m_tunerActual, tunerTarget, dt, 0.5);
    m_temperature = follow(m_temperature, m_profile.headTemperature + m_forward * 0.1, dt, 20.0);

    for (int a = 0; a < 3; ++a) {
        Axis &axis = m_axes[a];
        const BoardProfile::AxisProfile &limits = m_profile.axis[a];
        if (axis.initDoneAt >= 0 && now >= axis.initDoneAt) {
            axis.initDoneAt = -1;
            axis.initialized = true;
            axis.position = axis.target = 0;
        }
        if (axis.moving && axis.stalled) {
            // A seized axis: it reports moving and gets nowhere.
        } else if (axis.moving) {
            const double step = axis.speed * dt;
            const double distance = axis.target - axis.position;
            if (std::abs(distance) <= step) {
                axis.position = axis.target;
                axis.moving = false;
            } else {
                axis.position += distance > 0 ? step : -step;
            }
        } else if (axis.jogPct != 0) {
            axis.position = std::clamp(axis.position + axis.jogPct / 100.0 * limits.maxSpeed * dt, 0.0,
                                       limits.maxPosition);
        }
    }
}

int Board::axisState(int a) const
{
    const Axis &axis = m_axes[a];
    if (!axis.initialized)
        return axis.initDoneAt >= 0 ? 0x08 : 0x00;
    // Each axis has its own "moving" code, so three moving axes never report equal states.
    if (axis.moving || axis.jogPct != 0)
        return 0x20 + a + 1;
    return 0x10;
}

namespace {

int bitIf(bool on, int bit)
{
    return on ? 1 << bit : 0;
}

} // namespace

int Board::statusWord() const
{
    return bitIf(m_plasma, m_profile.plasmaBit & 15) | bitIf(m_estop, m_profile.estopBit & 15)
           | bitIf(m_abort, m_profile.abortBit & 15);
}

int Board::stageWord() const
{
    return (m_button ? 0xC000 : 0) | bitIf(m_vacuum, m_profile.vacuumBit & 15) | bitIf(m_n2, m_profile.n2Bit & 15)
           | bitIf(m_doorOpen, m_profile.doorBit & 15);
}

void Board::stopAll()
{
    for (Axis &axis : m_axes) {
        axis.moving = false;
        axis.jogPct = 0;
        axis.target = axis.position;
    }
}

void Board::setDoorOpen(bool open)
{
    advance();
    if (open && !m_doorOpen) {
        // The interlock stops the stage; an axis stopped in mid-move has lost its position.
        for (Axis &axis : m_axes) {
            if (axis.moving || axis.jogPct != 0)
                axis.initialized = false;
            axis.initDoneAt = -1;
        }
        stopAll();
        if (m_executing) {
            m_executing = m_plasma = false;
            raiseAbort(11);
        }
    }
    if (!open && m_abortCode == 11)
        raiseAbort(0);
    m_doorOpen = open;
}

void Board::setEstop(bool open)
{
    advance();
    m_estop = open;
    if (open) {
        stopAll();
        m_executing = m_plasma = false;
    }
}

void Board::raiseAbort(int code)
{
    advance();
    m_abortCode = code;
    m_abort = code != 0;
    if (m_abort) {
        m_executing = m_plasma = false;
        stopAll();
    }
}

void Board::setLaserTrip(int axis)
{
    advance();
    for (int a = 0; a < 3; ++a) {
        if (axis < 0) {
            m_axes[a].error = 0;
        } else if (a == axis) {
            m_axes[a].error = 8;
            m_axes[a].moving = false;
            m_axes[a].jogPct = 0;
        }
    }
}

void Board::setStalled(int axis)
{
    advance();
    for (int a = 0; a < 3; ++a)
        m_axes[a].stalled = axis >= 0 && a == axis;
}

void Board::haltAxis(int axis)
{
    advance();
    if (axis < 0 || axis > 2)
        return;
    Axis &halted = m_axes[axis];
    halted.moving = false;
    halted.jogPct = 0;
    halted.target = halted.position;
}

void Board::setAxisError(int axis, int code)
{
    advance();
    if (axis < 0 || axis > 2)
        return;
    Axis &faulted = m_axes[axis];
    faulted.error = code;
    if (code != 0) {
        faulted.moving = false;
        faulted.jogPct = 0;
        faulted.target = faulted.position;
    }
}

QString Board::respond(const QString &command)
{
    advance();
    QString echo = command;
    if (echo.endsWith(QLatin1Char('%')))
        echo.chop(1);
    const QString code = command.mid(1, 2);

    if (code == QLatin1String("91"))
        return echo + controllerStatus() + QLatin1Char('#');
    if (code == QLatin1String("C0"))
        return echo + stageStatus() + QLatin1Char('#');
    if (code == QLatin1String("22"))
        return echo + parameterRead(command) + QLatin1Char('#');
    if (code == QLatin1String("DA"))   // the value follows the whole command, '%' included
        return command + axisParameterRead(command) + QLatin1Char('#');
    if (code == QLatin1String("8B"))
        return echo + QStringLiteral("%1").arg(m_abortCode & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper() + QLatin1Char('#');
    if (code == QLatin1String("8C"))
        return echo + fixed(m_temperature, 1) + QLatin1Char('#');
    if (code == QLatin1String("8F"))
        return echo + m_profile.firmware + QLatin1Char('#');
    if (code == QLatin1String("A1"))
        return echo + m_profile.auxFirmware + QLatin1Char('#');
    if (code == QLatin1String("89"))
        return echo + (m_autoTune ? QStringLiteral("01") : QStringLiteral("00")) + QLatin1Char('#');

    setpoint(command);
    stageCommand(command);
    return echo + QLatin1Char('#');
}

QString Board::controllerStatus()
{
    QStringList fields;
    fields << QStringLiteral("%1").arg(statusWord(), 4, 16, QLatin1Char('0')).toUpper()
           << fixed(m_tunerActual, 2) << QString::number(qRound(m_forward)) << QString::number(qRound(m_reflected))
           << (m_executing ? QStringLiteral("1") : QStringLiteral("0"));
    for (double flow : m_mfcActual)
        fields << fixed(flow, 2);
    fields << fixed(m_temperature, 1) << QStringLiteral("0") << QStringLiteral("0");
    return fields.join(QLatin1Char(';'));
}

QString Board::stageStatus()
{
    const int word = stageWord();
    QStringList fields{hex2(word >> 8), hex2(word)};
    for (int a = 0; a < 3; ++a)
        fields << hex2(axisState(a)) << hex2(m_axes[a].error) << fixed(m_axes[a].position, 2);
    return fields.join(QLatin1Char(';'));
}

QString Board::parameterRead(const QString &command)
{
    bool ok = false;
    const int address = command.mid(3, 4).toInt(&ok, 16);
    if (!ok)
        return QString();
    if (address == 0x0D)
        return m_profile.stageInstalled ? QStringLiteral("1") : QStringLiteral("0");
    if (address == 0x09)
        return QString::number(m_profile.mfcCount);
    if (address == 0x11)
        return m_profile.batchLogging ? QStringLiteral("1") : QStringLiteral("0");
    if (address >= 0x2D && address <= 0x32)
        return fixed(m_profile.mfcRange[address - 0x2D], 2);
    if (address >= 0x36 && address <= 0x3B)   // a stored flow setpoint is followed by one pad character
        return QStringLiteral("%1 ").arg(m_mfcSetpoint[address - 0x36], 5, 'f', 2, QLatin1Char('0'));
    if (address == 0x3D)
        return QStringLiteral("%1").arg(m_tunerSetpoint, 7, 'f', 3, QLatin1Char('0'));
    if (address == 0x17)
        return QString::number(m_profile.maxRfPower);
    if (address == 0x3C)
        return QString::number(m_rfSetpoint);
    return QStringLiteral("0");
}

QString Board::axisParameterRead(const QString &command)
{
    const QString id = command.mid(3, 3);
    if (id.size() != 3 || !id.at(0).isDigit() || !id.at(1).isDigit() || !id.at(2).isDigit())
        return QString();
    const int first = id.at(0).digitValue();
    const int second = id.at(1).digitValue();
    const int third = id.at(2).digitValue();
    double value = 0;
    if (first >= 1 && first <= 3 && second == 0 && (third == 6 || third == 7)) {
        const auto &axis = m_profile.axis[first - 1];
        value = third == 6 ? axis.maxPosition : axis.maxSpeed;
    } else if (first == 5 && second >= 1 && second <= 3 && third <= 2) {
        const auto &axis = m_profile.axis[second - 1];
        value = third == 0 ? axis.baseOffset : third == 1 ? axis.headOffset : axis.loadPosition;
    } else if (first == 5 && second == 4) {
        const double head[5] = {m_profile.slitLength, m_profile.slitWidth, m_profile.safetyGap,
                                m_profile.pinsBuried, m_profile.pinsExposed};
        if (third <= 4)
            value = head[third];
    }
    return fixed(value, 2);
}

void Board::setpoint(const QString &command)
{
    const QString code = command.mid(1, 2);
    const QString args = command.mid(3, command.size() - 4);
    bool ok = false;
    if (code == QLatin1String("41")) {   // "$41" 0n flow
        const int mfc = args.left(2).toInt(&ok);
        const double flow = args.mid(2).toDouble();
        if (ok && mfc >= 1 && mfc <= 6)
            m_mfcSetpoint[mfc - 1] = flow;
    } else if (code == QLatin1String("82") && args.startsWith(QLatin1Char('0'))) {   // "$820" n flow
        const int mfc = args.mid(1, 1).toInt(&ok);
        if (ok && mfc >= 1 && mfc <= 6)
            m_mfcDirect[mfc - 1] = args.mid(2).toDouble();
    } else if (code == QLatin1String("42")) {
        const int watts = args.toInt(&ok);
        if (ok)
            m_rfSetpoint = watts;
    } else if (code == QLatin1String("43")) {
        const int position = args.toInt(&ok);
        if (ok)
            m_tunerSetpoint = position;
    } else if (code == QLatin1String("86") && args.startsWith(QLatin1Char('0'))) {
        m_autoTune = args.mid(1) == QLatin1String("1");
    } else if (code == QLatin1String("87")) {
        if (args == QLatin1String("01") && !m_executing && !m_estop && !m_abort) {
            m_executing = true;
            m_plasmaOnAt = now() + m_profile.plasmaOnMs;
        } else if (args == QLatin1String("00")) {
            m_executing = m_plasma = false;
            m_plasmaOnAt = -1;
        }
    } else if (code == QLatin1String("11") && args.size() >= 2) {   // tuner C1 step left / right
        m_tunerSetpoint = std::clamp(m_tunerSetpoint + (args.mid(2, 2) == QLatin1String("01") ? 0.5 : -0.5), 0.0, 100.0);
    } else if (code == QLatin1String("CB")) {
        m_tower = args.toInt();
    } else if (code == QLatin1String("C9")) {
        m_lampLevel = qRound(args.toDouble());
    } else if (code == QLatin1String("BA")) {
        m_laserArmed = args == QLatin1String("01");
        if (!m_laserArmed) {   // disarming the sensor resets the trips it latched
            for (Axis &axis : m_axes) {
                if (axis.error == 8)
                    axis.error = 0;
            }
        }
    } else if (code == QLatin1String("C7")) {
        m_n2 = args == QLatin1String("01");
    } else if (code == QLatin1String("C8")) {
        m_vacuum = args == QLatin1String("01");
    }
}

void Board::stageCommand(const QString &command)
{
    const QString code = command.mid(1, 2);
    const QString args = command.mid(3, command.size() - 4);
    const int axisNumber = args.isEmpty() ? -1 : args.at(args.startsWith(QLatin1Char('0')) ? 1 : 0).digitValue();
    const bool stageCode = code == QLatin1String("B4") || code == QLatin1String("B5") || code == QLatin1String("B6");
    if (code == QLatin1String("B3")) {
        stopAll();
        return;
    }
    if (code == QLatin1String("BD") || code == QLatin1String("BF")) {
        m_joystickMode = code == QLatin1String("BD");
        return;
    }
    if (!m_profile.stageInstalled)
        return;
    // "$B40" / "$B50" / "$B60" and "$AB0" carry the axis digit after their leading 0; no other
    // command addresses an axis.
    if (!stageCode && code != QLatin1String("AB"))
        return;
    if (!args.startsWith(QLatin1Char('0')) || axisNumber < 0 || axisNumber > 2)
        return;
    Axis &axis = m_axes[axisNumber];
    const auto &limits = m_profile.axis[axisNumber];
    const double value = args.mid(2).toDouble();
    const bool canMove = axis.initialized && axis.error == 0 && !m_doorOpen && !m_estop && !m_abort;
    if (code == QLatin1String("B4")) {
        axis.speed = std::clamp(value, 0.0, limits.maxSpeed);
    } else if (code == QLatin1String("B6")) {
        if (canMove) {
            axis.jogPct = 0;
            axis.target = std::clamp(value, 0.0, limits.maxPosition);
            axis.moving = axis.target != axis.position;
        }
    } else if (code == QLatin1String("B5")) {
        if (!m_doorOpen && !m_estop) {
            axis.initialized = axis.moving = false;
            axis.jogPct = 0;
            axis.error = 0;
            axis.initDoneAt = now() + m_profile.initMs;
        }
    } else if (code == QLatin1String("AB")) {
        const int pct = args.mid(2).toInt();
        if (canMove && !axis.moving)
            axis.jogPct = std::clamp(pct, -100, 100);
        else if (pct == 0)
            axis.jogPct = 0;
    }
}

QString Board::summary()
{
    advance();
    QStringList parts;
    parts << QStringLiteral("plasma=%1 executing=%2 estop=%3 abort=%4(%5) door=%6 vac=%7 n2=%8 joystick=%9")
                 .arg(m_plasma).arg(m_executing).arg(m_estop).arg(m_abort).arg(m_abortCode).arg(m_doorOpen)
                 .arg(m_vacuum).arg(m_n2).arg(m_joystickMode);
    parts << QStringLiteral("rf=%1/%2W tuner=%3 temp=%4 tower=%5 lamp=%6 laser=%7")
                 .arg(qRound(m_forward)).arg(m_rfSetpoint).arg(fixed(m_tunerActual, 1)).arg(fixed(m_temperature, 1))
                 .arg(m_tower).arg(m_lampLevel).arg(m_laserArmed);
    for (int a = 0; a < 3; ++a)
        parts << QStringLiteral("%1=%2(%3,e%4)").arg(QLatin1Char("XYZ"[a])).arg(fixed(m_axes[a].position, 2))
                     .arg(hex2(axisState(a))).arg(m_axes[a].error);
    return parts.join(QLatin1Char(' '));
}
