#pragma once

#include "RunRecord.h"

#include <QFile>
#include <QString>

#include <optional>

// Reads the run history file one record at a time, skipping every line that is not a whole
// record (torn by a crash, garbage, too long). A missing file reads as an empty history.
class RunHistoryReader
{
public:
    explicit RunHistoryReader(const QString &filePath);

    // False (with errorString()) when the file is there but cannot be read.
    bool open();
    // Goes on reading where the last `lines` lines of the file begin: true, or false when the
    // file has no more lines than that (reading goes on from its start).
    bool skipToLastLines(int lines);
    // The next record; nothing at the end of the file.
    std::optional<RunRecord> next();
    // Lines skipped so far.
    int skipped() const { return m_skipped; }
    QString errorString() const { return m_file.errorString(); }

    // Lines longer than this are not records.
    static constexpr qint64 MaxLineBytes = 64 * 1024;

private:
    QFile m_file;
    bool m_missing = false;
    int m_skipped = 0;
};
