/*
 * Keeps the alarm list in memory and in step with the history file. Live changes first go to the
 * journal through write(), then to the list through add() or change(), which emit the signals.
 * load() takes the other way: it replays the journal's records through applyRead() without writing
 * them again. Entries are tracked by a running number that stays the same when old ones drop off
 * the front, and the counts of waiting entries are adjusted around every change instead of being
 * recounted.
 */
#include "AlarmLog.h"

#include "core/Logger.h"

#include <QDate>
#include <QUuid>

// The order of the tests matters: a low priority wins over everything, and an event is settled
// before active is looked at, since events are never active. A door alarm that clears before
// anyone acknowledges it gives ClearedUnacknowledged, and Normal once it is acknowledged.
AlarmEntry::State AlarmEntry::state() const
{
    if (priority() == Priority::Low)
        return State::Message;
    if (event)
        return acknowledged() ? State::Acknowledged : State::Event;
    if (!active)
        return acknowledged() ? State::Normal : State::ClearedUnacknowledged;
    return acknowledged() ? State::ActiveAcknowledged : State::Active;
}

QString AlarmEntry::stateText(State state)
{
    switch (state) {
    case State::Active: return QStringLiteral("Active, unacknowledged");
    case State::ActiveAcknowledged: return QStringLiteral("Active, acknowledged");
    case State::ClearedUnacknowledged: return QStringLiteral("Cleared, unacknowledged");
    case State::Normal: return QStringLiteral("Normal");
    case State::Event: return QStringLiteral("Unacknowledged");
    case State::Acknowledged: return QStringLiteral("Acknowledged");
    case State::Message: return QStringLiteral("Message");
    }
    return QString();
}

// A capacity of zero or less becomes 1, so trim() never removes the entry add() has just put in.
AlarmLog::AlarmLog(const QString &dir, int capacity, QObject *parent)
    : QObject(parent), m_journal(dir), m_capacity(qMax(1, capacity))
{
}

AlarmLog::~AlarmLog() = default;

// The entry is counted out in its old state and in again in its new one, so `what` may alter
// anything the count depends on. With 3 waiting, an acknowledgement goes 3, 2, 2 and is signalled;
// a clear goes 3, 2, 3 and is not.
template <typename Change>
void AlarmLog::change(int index, Change &&what)
{
    AlarmEntry &entry = m_entries.at(static_cast<size_t>(index));
    const int before = m_awaiting;
    countAwaiting(entry, -1);
    what(entry);
    countAwaiting(entry, 1);
    emit entryChanged(index);
    if (m_awaiting != before)
        emit awaitingChanged(m_awaiting);
}

void AlarmLog::write(const AlarmRecord &record)
{
    const QString failure = m_journal.append(record) ? QString() : m_journal.error();
    // Sent even when the journal could not take the record, so listeners get every live change.
    emit recorded(record);
    // Only a turn from working to failing or back is signalled; further failures in a row leave
    // the first reason standing.
    if (failure.isEmpty() == m_journalFailure.isEmpty())
        return;
    m_journalFailure = failure;
    emit journalFailureChanged(failure);
}

void AlarmLog::insert(AlarmEntry entry)
{
    // The number must be taken before the entry is pushed. With 10 removed and 5 in the list, the
    // new entry gets 15, which is index 5; after 3 more are trimmed, indexOf(15) gives 2.
    const qint64 number = m_removed + static_cast<qint64>(m_entries.size());
    m_byId.insert(entry.id, number);
    if (entry.active)
        m_active.insert(entry.source, number);
    countAwaiting(entry, 1);
    m_entries.push_back(std::move(entry));
}

void AlarmLog::add(AlarmEntry entry)
{
    entry.id = QUuid::createUuid().toString(QUuid::Id128);
    entry.raisedAt = QDateTime::currentDateTime();
    AlarmRecord record;
    record.op = AlarmRecord::Op::Raise;
    record.id = entry.id;
    record.at = entry.raisedAt;
    record.source = entry.source;
    record.text = entry.text;
    record.event = entry.event;
    write(record);

    // Compared after trim(), because a full list may lose a waiting entry as it gains one: the
    // count is then unchanged and no signal is sent.
    const int before = m_awaiting;
    insert(std::move(entry));
    emit entryAdded();
    trim();
    if (m_awaiting != before)
        emit awaitingChanged(m_awaiting);
}

void AlarmLog::trim()
{
    int removed = 0;
    while (static_cast<int>(m_entries.size()) > m_capacity) {
        const AlarmEntry &oldest = m_entries.front();
        m_byId.remove(oldest.id);
        // The front entry's number equals m_removed. The source's mapping is dropped only if it
        // points at this very entry, so a newer active occurrence stays known. Once the active
        // entry itself is trimmed, the next raise of that source makes a new one.
        const auto active = m_active.constFind(oldest.source);
        if (active != m_active.constEnd() && *active == m_removed)
            m_active.erase(active);
        countAwaiting(oldest, -1);
        m_entries.pop_front();
        // Moves together with pop_front(), or every stored number would lead to the wrong index.
        ++m_removed;
        ++removed;
    }
    if (removed > 0)
        emit oldestRemoved(removed);
}

void AlarmLog::raise(const QString &source, const QString &text)
{
    if (m_active.contains(source))
        return;
    AlarmEntry entry;
    entry.source = source;
    entry.text = text;
    entry.active = true;
    add(std::move(entry));
}

void AlarmLog::clear(const QString &source)
{
    const auto found = m_active.constFind(source);
    if (found == m_active.constEnd())
        return;
    // The index is worked out before the erase, which makes `found` invalid.
    const int index = indexOf(*found);
    m_active.erase(found);
    const QDateTime now = QDateTime::currentDateTime();
    AlarmRecord record;
    record.op = AlarmRecord::Op::Clear;
    record.id = entry(index).id;
    record.at = now;
    write(record);
    change(index, [&now](AlarmEntry &e) {
        e.active = false;
        e.clearedAt = now;
    });
}

void AlarmLog::retext(const QString &source, const QString &text)
{
    const auto found = m_active.constFind(source);
    if (found == m_active.constEnd() || text.isEmpty())
        return;
    const int index = indexOf(*found);
    // An unchanged text writes nothing, so a caller may repeat it without filling the history.
    if (entry(index).text == text)
        return;
    AlarmRecord record;
    record.op = AlarmRecord::Op::Retext;
    record.id = entry(index).id;
    record.at = QDateTime::currentDateTime();
    record.text = text;
    write(record);
    change(index, [&text](AlarmEntry &e) { e.text = text; });
}

int AlarmLog::mostUrgent() const
{
    int best = -1;
    // High waiting ranks 0, High acknowledged 1, Medium waiting 2, Medium acknowledged 3. An
    // acknowledged High alarm that still holds therefore comes before a Medium one still waiting.
    const auto rank = [](const AlarmEntry &e) {
        // Lower is more urgent: priority first, then waiting for acknowledgement.
        return int(e.priority()) * 2 + (e.awaitsAcknowledgement() ? 0 : 1);
    };
    // Newest first, so that of equal rank the newest is kept.
    for (int index = size() - 1; index >= 0; --index) {
        const AlarmEntry &e = entry(index);
        if (e.needsAttention() && (best < 0 || rank(e) < rank(entry(best))))
            best = index;
    }
    return best;
}

// Adds to the waiting entries the active ones that do not wait, so none is counted twice: 3
// waiting, 2 of them active, plus 1 active and acknowledged make 4.
int AlarmLog::needingAttention() const
{
    // The active entries are few; those waiting for acknowledgement are counted as they change.
    int count = m_awaiting;
    for (const qint64 number : m_active) {
        if (!entry(indexOf(number)).awaitsAcknowledgement())
            ++count;
    }
    return count;
}

QString AlarmLog::activeText(const QString &source) const
{
    const auto found = m_active.constFind(source);
    return found == m_active.constEnd() ? QString() : entry(indexOf(*found)).text;
}

// Events never enter m_active, so two of the same source make two entries, and clear() does not
// touch them.
void AlarmLog::record(const QString &source, const QString &text)
{
    AlarmEntry entry;
    entry.source = source;
    entry.text = text;
    entry.event = true;
    add(std::move(entry));
}

bool AlarmLog::acknowledge(int index, const QString &by)
{
    // The range is tested before entry() is called, as at() throws on a bad index. An empty `by`
    // is refused because a non-empty acknowledgedBy is what marks an entry as acknowledged.
    if (index < 0 || index >= size() || !entry(index).awaitsAcknowledgement() || by.isEmpty())
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    AlarmRecord record;
    record.op = AlarmRecord::Op::Acknowledge;
    record.id = entry(index).id;
    record.at = now;
    record.by = by;
    write(record);
    Logger::info(QStringLiteral("Alarm acknowledged by %1: %2").arg(by, entry(index).text));
    change(index, [&now, &by](AlarmEntry &e) {
        e.acknowledgedAt = now;
        e.acknowledgedBy = by;
    });
    return true;
}

bool AlarmLog::acknowledgeNewest(const QString &source, const QString &by)
{
    for (int index = size() - 1; index >= 0; --index) {
        if (entry(index).source == source && entry(index).awaitsAcknowledgement())
            return acknowledge(index, by);
    }
    return false;
}

// Looks at the entry as it is now, so each change needs a call with -1 before it and one with 1
// after it. The high-priority count is part of the total, not beside it.
void AlarmLog::countAwaiting(const AlarmEntry &entry, int sign)
{
    if (!entry.awaitsAcknowledgement())
        return;
    m_awaiting += sign;
    if (entry.priority() == AlarmCatalogue::Priority::High)
        m_awaitingHigh += sign;
}

int AlarmLog::acknowledgeAll(const QString &by)
{
    int count = 0;
    for (int index = 0; index < size(); ++index) {
        if (acknowledge(index, by))
            ++count;
    }
    return count;
}

void AlarmLog::applyRead(const AlarmRecord &record)
{
    if (record.op == AlarmRecord::Op::Raise) {
        // A repeated raise of the same id is ignored, so the first one stands.
        if (m_byId.contains(record.id))
            return;
        AlarmEntry entry;
        entry.id = record.id;
        entry.source = record.source;
        entry.text = record.text;
        entry.event = record.event;
        entry.active = !record.event;
        entry.raisedAt = record.at.toLocalTime();
        // An occurrence whose clear was never recorded gives way to a later one of its source.
        if (entry.active && m_active.contains(entry.source)) {
            // The older entry gets no clearedAt, as the time is not known, and it still waits if
            // nobody acknowledged it. Its count needs no change, since waiting does not depend on
            // active. insert() then points the source at the newer entry.
            AlarmEntry &older = m_entries.at(static_cast<size_t>(indexOf(m_active.value(entry.source))));
            older.active = false;
        }
        insert(std::move(entry));
        return;
    }
    const auto found = m_byId.constFind(record.id);
    // The raise may lie before the days read back; a later change to that entry has nothing to
    // apply to.
    if (found == m_byId.constEnd())
        return;
    AlarmEntry &entry = m_entries.at(static_cast<size_t>(indexOf(*found)));
    countAwaiting(entry, -1);
    if (record.op == AlarmRecord::Op::Clear && entry.active) {
        entry.active = false;
        entry.clearedAt = record.at.toLocalTime();
        // The source is released only if it still points at this entry.
        if (m_active.value(entry.source, -1) == *found)
            m_active.remove(entry.source);
    } else if (record.op == AlarmRecord::Op::Acknowledge && !entry.acknowledged()) {
        entry.acknowledgedBy = record.by;
        entry.acknowledgedAt = record.at.toLocalTime();
    } else if (record.op == AlarmRecord::Op::Retext) {
        entry.text = record.text;
    }
    countAwaiting(entry, 1);
}

// Starts from an empty list, so it can be called again. Trimming waits until all records are
// applied, so a clear or acknowledgement still finds its entry even when the history holds more
// than the capacity.
int AlarmLog::load(int days)
{
    m_entries.clear();
    m_byId.clear();
    m_active.clear();
    m_removed = 0;
    m_awaiting = 0;
    m_awaitingHigh = 0;
    const AlarmJournal::ReadBack history = m_journal.readBack(QDate::currentDate(), days);
    for (const AlarmRecord &record : history.records)
        applyRead(record);
    // Quietly: what is read back is the list as it was, not news.
    {
        // The blocker ends with this scope, so that loaded() and awaitingChanged() below do go
        // out.
        const QSignalBlocker quiet(this);
        trim();
    }
    if (history.skipped > 0)
        Logger::warning(QStringLiteral("Alarm history: %1 line(s) could not be read and were left out").arg(history.skipped));
    emit loaded();
    emit awaitingChanged(m_awaiting);
    return history.skipped;
}
