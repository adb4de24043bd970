#pragma once

#include "RunHistory.h"
#include "RunHistoryReader.h"

#include <QObject>
#include <QSaveFile>
#include <QString>

// Writes every record of the run history to a CSV file: UTF-8 with a byte-order mark (so that
// spreadsheets read it as UTF-8), a header row, every field quoted, CRLF line ends. The file is
// replaced only once it is whole.
//
// start() works in slices of SliceRecords records, one per turn of the event loop, so that a
// long history never holds back a poll cycle; runToEnd() does it all at once.
class RunHistoryExport : public QObject
{
    Q_OBJECT
public:
    static constexpr int SliceRecords = 200;

    RunHistoryExport(const RunHistory &history, const QString &csvPath, QObject *parent = nullptr);

    void start();
    // The number of records written, or -1 with the reason in errorText.
    int runToEnd(QString *errorText = nullptr);
    bool running() const { return m_running; }

signals:
    // count is -1 when the file was not written, error says why.
    void finished(int count, const QString &error);

private:
    bool begin();
    // One slice; true when the export is over (done or failed).
    bool slice();
    // Writes the bytes, or fails the export; false when it failed.
    bool put(const QByteArray &bytes);
    void fail(const QString &error);
    void step();

    RunHistoryReader m_reader;
    QSaveFile m_out;
    int m_count = 0;
    bool m_running = false;
    int m_result = -1;
    QString m_error;
};
