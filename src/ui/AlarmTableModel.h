#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class AlarmLog;

// The alarm record as a table, newest first: time, priority, text, state, cleared, acknowledged by
// and at. Active entries are coloured (red; amber once acknowledged), alarms cleared and events
// still awaiting acknowledgement yellow; what is back to normal has no colour. Follows the record by its signals: a new entry is one row inserted at the top.
class AlarmTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Priority, Text, State, Cleared, AcknowledgedBy, AcknowledgedAt, ColumnCount };

    explicit AlarmTableModel(AlarmLog *log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The record's index of a row, -1 for none.
    int entryIndex(int row) const;
    static QString timeText(const QDateTime &time);

private:
    QPointer<AlarmLog> m_log;
    int m_rows = 0;
};
