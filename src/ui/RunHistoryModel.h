#pragma once

#include "records/RunRecord.h"

#include <QAbstractTableModel>
#include <QList>

// The runs as a table, newest first, holding at most a set number of them: the oldest goes as a
// new one comes.
class RunHistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RunHistoryModel(int capacity, QObject *parent = nullptr);

    int capacity() const { return m_capacity; }
    // Records oldest first, as the history gives them.
    void setRecords(const QList<RunRecord> &records);
    void addRecord(const RunRecord &record);
    // Row 0 is the newest.
    const RunRecord &recordAt(int row) const { return m_records.at(m_records.size() - 1 - row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text of one cell: the CSV's field, "–" for an expected duration not known.
    static QString cellText(const RunRecord &record, int column);

private:
    int m_capacity;
    QList<RunRecord> m_records;   // oldest first
};
