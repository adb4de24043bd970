#include "ScriptedBoard.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

ScriptedBoard::ScriptedBoard()
{
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

QStringList ScriptedBoard::receivedSince(int from, const QStringList &leftOut) const
{
    QStringList commands;
    for (int i = from; i < m_received.size(); ++i) {
        if (!leftOut.contains(m_received.at(i)))
            commands << m_received.at(i);
    }
    return commands;
}

qint64 ScriptedBoard::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_out.size());
    std::memcpy(data, m_out.constData(), static_cast<size_t>(n));
    m_out.remove(0, n);
    return n;
}

qint64 ScriptedBoard::writeData(const char *data, qint64 size)
{
    m_in.append(data, size);
    for (qsizetype end = m_in.indexOf('%'); end >= 0; end = m_in.indexOf('%')) {
        const QByteArray command = m_in.left(end + 1);
        m_in.remove(0, end + 1);
        m_received << QString::fromLatin1(command);
        const QByteArray reply = m_script ? m_script(command) : QByteArray();
        answer(reply.isEmpty() ? echo(command) : reply);
    }
    return size;
}

void ScriptedBoard::answer(const QByteArray &bytes)
{
    // As a line does: the answer comes after the command has gone, never inside the write.
    QTimer::singleShot(0, this, [this, bytes] {
        if (!isOpen())
            return;
        m_out.append(bytes);
        emit readyRead();
    });
}
