#include "AlarmTableModel.h"

#include "records/AlarmLog.h"

#include <QBrush>
#include <QColor>

AlarmTableModel::AlarmTableModel(AlarmLog *log, QObject *parent) : QAbstractTableModel(parent), m_log(log)
{
    m_rows = log->size();
    connect(log, &AlarmLog::entryAdded, this, [this] {
        beginInsertRows(QModelIndex(), 0, 0);
        ++m_rows;
        endInsertRows();
    });
    connect(log, &AlarmLog::oldestRemoved, this, [this](int count) {
        // The oldest are the bottom rows.
        beginRemoveRows(QModelIndex(), m_rows - count, m_rows - 1);
        m_rows -= count;
        endRemoveRows();
    });
    connect(log, &AlarmLog::entryChanged, this, [this](int index) {
        const int row = m_rows - 1 - index;
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    });
    connect(log, &AlarmLog::loaded, this, [this] {
        beginResetModel();
        m_rows = m_log->size();
        endResetModel();
    });
    connect(log, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    });
}

int AlarmTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int AlarmTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int AlarmTableModel::entryIndex(int row) const
{
    // Between the record dropping its oldest entries and the rows going, the bottom rows have
    // none.
    if (!m_log || row < 0 || row >= m_rows)
        return -1;
    const int index = m_log->size() - 1 - row;
    return index >= 0 ? index : -1;
}

QString AlarmTableModel::timeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

QVariant AlarmTableModel::data(const QModelIndex &index, int role) const
{
    const int entryAt = index.isValid() ? entryIndex(index.row()) : -1;
    if (entryAt < 0)
        return QVariant();
    const AlarmEntry &entry = m_log->entry(entryAt);
    const AlarmEntry::State state = entry.state();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Time: return timeText(entry.raisedAt);
        case Priority: return AlarmCatalogue::priorityText(entry.priority());
        case Text: return entry.text;
        case State: return AlarmEntry::stateText(state);
        case Cleared: return timeText(entry.clearedAt);
        case AcknowledgedBy: return entry.acknowledgedBy;
        case AcknowledgedAt: return timeText(entry.acknowledgedAt);
        default: return QVariant();
        }
    }
    if (role == Qt::BackgroundRole) {
        switch (state) {
        case AlarmEntry::State::Active: return QBrush(QColor(255, 170, 170));
        case AlarmEntry::State::ActiveAcknowledged: return QBrush(QColor(255, 215, 150));
        case AlarmEntry::State::ClearedUnacknowledged:
        case AlarmEntry::State::Event: return QBrush(QColor(255, 250, 170));
        default: return QVariant();
        }
    }
    if (role == Qt::ToolTipRole && index.column() == Text)
        return entry.text;
    return QVariant();
}

QVariant AlarmTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time: return QStringLiteral("Time");
    case Priority: return QStringLiteral("Priority");
    case Text: return QStringLiteral("Alarm / event");
    case State: return QStringLiteral("State");
    case Cleared: return QStringLiteral("Cleared");
    case AcknowledgedBy: return QStringLiteral("Acknowledged by");
    case AcknowledgedAt: return QStringLiteral("Acknowledged at");
    default: return QVariant();
    }
}
