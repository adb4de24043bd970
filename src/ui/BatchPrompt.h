#pragma once

#include <QObject>
#include <QString>

#include <functional>

class BatchLogging;
class Configuration;
class EntryDialog;
class QWidget;

// Asks for the batch ID at Start, where batches are logged (see BatchLogging): typed, or scanned
// by a USB barcode scanner (which types the ID and ends it with Enter). An empty or over-long ID
// is refused in the dialog with the reason, which stays open for a good one; Cancel starts
// nothing. With the site's touch keypads the dialog has the letters keypad.
class BatchPrompt : public QObject
{
    Q_OBJECT
public:
    BatchPrompt(BatchLogging *batch, const Configuration &config, QWidget *window, QObject *parent = nullptr);
    ~BatchPrompt() override;

    // Before a run with the plasma starts: with batch IDs asked for, start runs once a good ID is
    // entered (it goes with that run); without, at once, and the run has none.
    void beforeStart(const std::function<void()> &start);
    // A run that treats no batch (the stage alone): it has no ID.
    void noBatch();

    EntryDialog *dialog() const { return m_dialog; }

signals:
    // A line for the status area.
    void said(const QString &text);

private:
    BatchLogging *m_batch;
    EntryDialog *m_dialog;
};
