#include "RunHistoryReader.h"

RunHistoryReader::RunHistoryReader(const QString &filePath) : m_file(filePath) {}

bool RunHistoryReader::open()
{
    m_missing = !m_file.exists();
    return m_missing || m_file.open(QIODevice::ReadOnly);
}

bool RunHistoryReader::skipToLastLines(int lines)
{
    if (m_missing || !m_file.isOpen() || lines <= 0)
        return false;
    // Back from the end a block at a time, counting line ends (not the one that ends the file):
    // the wanted lines begin after the lines-th.
    constexpr qint64 Block = 64 * 1024;
    const qint64 size = m_file.size();
    qint64 pos = size;
    int ends = 0;
    while (pos > 0) {
        const qint64 from = qMax<qint64>(0, pos - Block);
        if (!m_file.seek(from))
            break;
        const QByteArray block = m_file.read(pos - from);
        if (block.size() != pos - from)
            break;
        for (qsizetype i = block.size() - 1; i >= 0; --i) {
            if (block.at(i) != '\n' || from + i == size - 1)
                continue;
            if (++ends == lines)
                return m_file.seek(from + i + 1);
        }
        pos = from;
    }
    m_file.seek(0);
    return false;
}

std::optional<RunRecord> RunHistoryReader::next()
{
    if (m_missing || !m_file.isOpen())
        return std::nullopt;
    while (!m_file.atEnd()) {
        QByteArray line = m_file.readLine(MaxLineBytes);
        if (!line.endsWith('\n') && !m_file.atEnd()) {
            // Too long for a record: the rest of the line goes too.
            ++m_skipped;
            while (!m_file.atEnd() && !m_file.readLine(MaxLineBytes).endsWith('\n')) {
            }
            continue;
        }
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (auto record = RunRecords::fromLine(line))
            return record;
        ++m_skipped;
    }
    return std::nullopt;
}
