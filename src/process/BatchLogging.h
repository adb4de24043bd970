#pragma once

#include <QObject>
#include <QString>

class PlasmaController;

// Whether each run is recorded with a batch ID, and the ID given for the run about to start. Asked
// for when the board reports batch logging active (its start-up read-out), or when the site asks
// for it (default.cfg BATCH_ID 1) whatever the board says. The ID is taken by the run that starts
// next, once: a Start that asks for none (batch IDs not asked for, or a run of the stage alone)
// leaves it empty.
class BatchLogging : public QObject
{
    Q_OBJECT
public:
    BatchLogging(PlasmaController &controller, bool siteAsks, QObject *parent = nullptr);

    bool required() const { return m_boardLogs || m_siteAsks; }
    // Why the ID is asked for ("the board logs batches", "default.cfg asks for it"); empty when not.
    QString why() const;

    // The ID of the run about to start, as it is recorded; empty for none.
    void setNextId(const QString &id);
    // The ID for the run that has just started, taken once.
    QString takeNextId();

private:
    bool m_boardLogs = false;
    bool m_siteAsks;
    QString m_next;
};
