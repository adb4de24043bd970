#pragma once

#include "records/RunHistory.h"
#include "records/RunRecord.h"

#include <QWidget>

class QFileDialog;
class RunHistoryModel;

namespace Ui {
class RunHistoryView;
}

// The History tab: the recipe runs, newest first (the last MaxShown of them), and an export of
// all of them to a CSV file.
class RunHistoryView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxShown = 5000;

    explicit RunHistoryView(const RunHistory &history, QWidget *parent = nullptr);
    ~RunHistoryView() override;

    // For tests.
    Ui::RunHistoryView *form() const { return ui; }
    RunHistoryModel *model() const { return m_model; }
    QFileDialog *exportDialog() const { return m_exportDialog; }

signals:
    // An export ended: count records written, or -1 with the reason (the file is then as it was).
    void exported(int count, const QString &path, const QString &error);

public slots:
    // A run that ended (already in the history file).
    void addRecord(const RunRecord &record);
    // Writes every run in the history to csvPath, between poll cycles, and says how it went
    // under the table. Export is disabled meanwhile.
    void exportTo(const QString &csvPath);

private:
    Ui::RunHistoryView *ui;
    RunHistory m_history;
    RunHistoryModel *m_model;
    QFileDialog *m_exportDialog;
};
