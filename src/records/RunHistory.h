#pragma once

#include "RunRecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The record of every recipe run: one append-only file of one line per run in a folder of its
// own. A line is written whole, flushed and synced when its run ends, and nothing already written
// is ever rewritten, so a crash between runs loses nothing. A line that is not a whole record (torn
// by a crash while it was written, or garbage) is skipped on reading; the others are all kept.
//
// A value: it holds only the folder, and opens the file for each call.
class RunHistory
{
public:
    explicit RunHistory(const QString &folder);

    QString folder() const { return m_folder; }
    QString filePath() const;

    // Adds one record at the end. False, with the reason in errorText, when it could not be
    // written.
    bool append(const RunRecord &record, QString *errorText = nullptr) const;

    // The run under way, on the disk from its start: "open-run.json" beside the history, its
    // "ended" the last time the program was seen running it (written whole through a temporary
    // file, synced with its folder). False, with the reason, when it could not be written.
    bool markOpen(const RunRecord &run, QString *errorText = nullptr) const;
    // The run's record is in the history: the mark goes.
    bool clearOpen(QString *errorText = nullptr) const;
    // Whether a record could be written now: the folder made if missing, a byte written to a file
    // there that has no name (nothing is left behind, whatever happens). False, with the reason,
    // when not (a full disk, a read-only one, a folder not this user's).
    bool writable(QString *errorText = nullptr) const;
    // A run that was under way when the program last stopped (its mark still there); nothing
    // when none was.
    std::optional<RunRecord> openRun() const;
    QString openRunPath() const;

    // Every record in the order written, one at a time: memory stays small however long the
    // history is. skipped (when given) counts the lines that were not records. False when the
    // file exists but cannot be read; a missing file is an empty history.
    bool forEach(const std::function<void(const RunRecord &)> &visit, int *skipped = nullptr) const;
    // The last `count` records at most, oldest first, read from the end of the file. skipped
    // counts the damaged lines among those read.
    QList<RunRecord> recent(int count, int *skipped = nullptr) const;

    // Writes every record to a CSV file at once (see RunHistoryExport for the same in slices,
    // between poll cycles). Returns the number of records written, or -1 with the reason in
    // errorText.
    int exportCsv(const QString &csvPath, QString *errorText = nullptr) const;

private:
    QString m_folder;
};
