#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QStringList>

#include <functional>

// A board whose answers a test writes: the link runs over it instead of a serial port
// (SerialInterface::openOver). Each whole command the link writes (up to its '%') is kept, and
// answered as the test's script says, on the next turn of the event loop as a line would: the
// script's answer, or, when it gives none (an empty text), the bare echo a setpoint or a move gets
// ("$B3%" answered "$B3%#").
class ScriptedBoard : public QIODevice
{
public:
    using Script = std::function<QByteArray(const QByteArray &command)>;

    ScriptedBoard();

    // Answers from now on.
    void setScript(Script script) { m_script = std::move(script); }
    // Every command received, in order.
    const QStringList &received() const { return m_received; }
    // The commands received since entry `from` of received(), the status reads left out.
    QStringList receivedSince(int from, const QStringList &leftOut = {QStringLiteral("$C0%"), QStringLiteral("$91%")}) const;
    // The bare echo of a command: what a setpoint or a move is answered with.
    static QByteArray echo(const QByteArray &command) { return command + '#'; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_out.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void answer(const QByteArray &bytes);

    Script m_script;
    QByteArray m_in;    // written by the link, not yet a whole command
    QByteArray m_out;   // answers not yet read by the link
    QStringList m_received;
};
