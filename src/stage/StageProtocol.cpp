#include "StageProtocol.h"
#include "core/Format.h"

namespace StageProtocol {

namespace {

QString command(const QString &body)
{
    return QLatin1Char('$') + body + QLatin1Char('%');
}

} // namespace

QString stageConnect() { return command(QStringLiteral("A9")); }
QString auxFirmwareVersion() { return command(QStringLiteral("A1")); }
QString stopAllAxes() { return command(QStringLiteral("B3")); }
QString initializeAxis(int axis) { return command(QStringLiteral("B50") + QString::number(axis)); }
QString enableJoystick() { return command(QStringLiteral("BD")); }
QString disableJoystick() { return command(QStringLiteral("BF")); }
QString axisStatus() { return command(QStringLiteral("C0")); }
QString n2Purge(bool on) { return command(on ? QStringLiteral("C701") : QStringLiteral("C700")); }
QString vacuum(bool on) { return command(on ? QStringLiteral("C801") : QStringLiteral("C800")); }

QString setAxisSpeed(int axis, float speed)
{
    return command(QStringLiteral("B40") + QString::number(axis) + fixed2(speed));
}

QString moveAxisAbsolute(int axis, float position)
{
    return command(QStringLiteral("B60") + QString::number(axis) + fixed2(position));
}

QString moveZToPins(double position)
{
    return command(QStringLiteral("B602") + QString::number(position, 'g', 6));
}

QString jog(int stageAxis, int pct)
{
    return command(QStringLiteral("AB0") + QString::number(stageAxis) + QString::number(pct));
}

std::optional<QString> parameterText(const QString &response)
{
    if (response.size() <= 7)
        return std::nullopt;
    return response.mid(7, response.size() - 8);
}

QStringList statusFields(const QString &response)
{
    QString body = response.mid(3);
    body.chop(1);
    return body.split(QLatin1Char(';'));
}

bool isStatusAnswer(const QString &response)
{
    return response.endsWith(QLatin1Char('#')) && statusFields(response).size() == StatusFieldCount;
}

bool isParameterAnswer(const QString &response)
{
    const auto text = parameterText(response);
    bool ok = false;
    if (text)
        text->toDouble(&ok);
    return ok;
}

} // namespace StageProtocol
