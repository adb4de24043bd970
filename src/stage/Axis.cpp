#include "Axis.h"

#include "core/Logger.h"

namespace {

// The word as a 32-bit hexadecimal number; 0 and a critical line when it is none.
qint32 hexWord(const QString &text, const char *what)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 16);
    if (ok)
        return value;
    Logger::critical(QStringLiteral("Axis::%1() invalid hex conversion.  Data = ").arg(QLatin1String(what)) + text);
    return 0;
}

} // namespace

Axis::Axis(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

void Axis::setCurrentState(const QString &text)
{
    m_currentState = hexWord(text, "setCurrentState");
}

void Axis::setCurrentError(const QString &text)
{
    m_currentError = hexWord(text, "setCurrentError");
}

void Axis::setCurrentPosition(const QString &text)
{
    bool ok = false;
    m_currentPosition = text.toDouble(&ok);
    if (!ok) {
        m_currentPosition = 0.0;
        Logger::critical(QStringLiteral("Axis::setCurrentPosition() invalid double conversion.  Data = ") + text);
    }
}
