#include "RunHistoryModel.h"

#include <QBrush>
#include <QColor>

namespace {

const QStringList Columns = RunRecords::csvHeader();
const int ExpectedColumn = Columns.indexOf(QStringLiteral("Expected (s)"));
const int ResultColumn = Columns.indexOf(QStringLiteral("Result"));
const int StartedColumn = Columns.indexOf(QStringLiteral("Started"));
const int EndedColumn = Columns.indexOf(QStringLiteral("Ended"));
const int ShaColumn = Columns.indexOf(QStringLiteral("SHA-256"));

} // namespace

RunHistoryModel::RunHistoryModel(int capacity, QObject *parent) : QAbstractTableModel(parent), m_capacity(qMax(1, capacity))
{
}

void RunHistoryModel::setRecords(const QList<RunRecord> &records)
{
    beginResetModel();
    m_records = records.mid(qMax<qsizetype>(0, records.size() - m_capacity));
    endResetModel();
}

void RunHistoryModel::addRecord(const RunRecord &record)
{
    if (m_records.size() >= m_capacity) {
        const int last = int(m_records.size()) - 1;
        beginRemoveRows(QModelIndex(), last, last);
        m_records.removeFirst();
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    m_records.append(record);
    endInsertRows();
}

int RunHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RunHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Columns.size());
}

QString RunHistoryModel::cellText(const RunRecord &record, int column)
{
    if (column == ExpectedColumn && !record.expectedKnown())
        return QStringLiteral("\u2013");
    return RunRecords::csvFields(record).value(column);
}

QVariant RunHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() >= Columns.size())
        return {};
    const RunRecord &record = recordAt(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // As the alarm list shows times; the fingerprint's first 12 digits (the tooltip has it whole).
        QString text = cellText(record, index.column());
        if (index.column() == StartedColumn || index.column() == EndedColumn)
            text.replace(QLatin1Char('T'), QLatin1Char(' '));
        else if (index.column() == ShaColumn && text.size() > 12)
            text = text.left(12) + QStringLiteral("\u2026");
        return text;
    }
    case Qt::ToolTipRole:
        return cellText(record, index.column());
    case Qt::ForegroundRole:
        if (index.column() == ResultColumn && !record.completed)
            return QBrush(QColor(Qt::darkRed));
        return {};
    default:
        return {};
    }
}

QVariant RunHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Columns.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
