#pragma once

#include "AlarmCatalogue.h"
#include "AlarmJournal.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>

// One alarm or event as the operator sees it in the list.
struct AlarmEntry
{
    // A condition (an alarm) is active while it holds, as far as the board has said, and cleared
    // once it is gone; apart from that it is acknowledged or not. One that clears before anybody
    // acknowledged it still waits for that; cleared and acknowledged, it is back to normal.
    // An event happened once and waits to be acknowledged. A message (a low-priority entry) is
    // recorded only.
    enum class State { Active, ActiveAcknowledged, ClearedUnacknowledged, Normal, Event, Acknowledged, Message };
    using Priority = AlarmCatalogue::Priority;

    QString id;
    QString source;
    QString text;
    bool event = false;
    bool active = false;
    QDateTime raisedAt;
    QDateTime clearedAt;
    QDateTime acknowledgedAt;
    QString acknowledgedBy;

    bool acknowledged() const { return !acknowledgedBy.isEmpty(); }
    Priority priority() const { return AlarmCatalogue::priority(source); }
    // Nobody has acknowledged it yet, whether it still holds or not (messages are not waited for).
    bool awaitsAcknowledgement() const { return !acknowledged() && priority() != Priority::Low; }
    // It waits for acknowledgement, or its condition still holds: the banner shows it.
    bool needsAttention() const { return awaitsAcknowledgement() || active; }
    State state() const;
    static QString stateText(State state);
};

// The alarm and event record: entries raised, cleared and acknowledged, kept in memory (the last
// `capacity` of them) and in the day's history file. Knows nothing of where the alarms come from
// (see AlarmWatch) or how they are shown.
//
// A condition has a source ("doors", "estop", ...): while an entry of that source is active,
// raising it again adds nothing, so a condition that stands over many poll cycles is one entry;
// once it has cleared, the next raise is a new occurrence and a new entry.
class AlarmLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultCapacity = 5000;
    static constexpr int DefaultDaysBack = 7;

    explicit AlarmLog(const QString &dir, int capacity = DefaultCapacity, QObject *parent = nullptr);
    ~AlarmLog() override;

    // Reads the history of today and the days before it back into the list. Entries active when
    // last recorded stay active until their source is settled (raised again: the same entry goes
    // on; cleared: it is cleared now). Returns the lines that could not be read.
    int load(int days = DefaultDaysBack);

    // A condition of `source` holds: a new active entry unless one is active already.
    void raise(const QString &source, const QString &text);
    // The active entry of `source` is better said by `text` (the same hazard, now known more
    // exactly): it keeps its place, state and times. Nothing when none is active.
    void retext(const QString &source, const QString &text);
    // The condition of `source` is gone: its active entry, if any, becomes cleared.
    void clear(const QString &source);
    bool isActive(const QString &source) const { return m_active.contains(source); }
    // The text of the active entry of `source`; empty when none is active.
    QString activeText(const QString &source) const;
    // A momentary event: an entry that is only acknowledged.
    void record(const QString &source, const QString &text);

    // Acknowledges entry `index` (0 the oldest) for user level `by`, logged. False when it was
    // acknowledged already (or there is no such entry).
    bool acknowledge(int index, const QString &by);
    // Every entry not yet acknowledged; returns how many.
    int acknowledgeAll(const QString &by);

    int size() const { return static_cast<int>(m_entries.size()); }
    const AlarmEntry &entry(int index) const { return m_entries.at(static_cast<size_t>(index)); }
    // Alarms (active or cleared) and events that nobody has acknowledged.
    int awaitingAcknowledgement() const { return m_awaiting; }
    // Of those, the high-priority ones.
    int awaitingHighPriority() const { return m_awaitingHigh; }
    // Acknowledges the newest entry of `source` that waits for it (a box's OK that stands for
    // that alarm); false when none waits.
    bool acknowledgeNewest(const QString &source, const QString &by);
    // The entry the banner shows: of those that need attention, the highest priority, then one
    // not yet acknowledged, then the newest. -1 when none needs attention.
    int mostUrgent() const;
    // How many entries need attention (see AlarmEntry::needsAttention).
    int needingAttention() const;
    int capacity() const { return m_capacity; }
    const AlarmJournal &journal() const { return m_journal; }

signals:
    // A new entry, at index size() - 1.
    void entryAdded();
    void entryChanged(int index);
    // The `count` oldest entries left the list (it holds `capacity` at most).
    void oldestRemoved(int count);
    void awaitingChanged(int count);
    // A change (raised, acknowledged, cleared, its text changed) as the history records it.
    void recorded(const AlarmRecord &record);
    // The list was read back from the history (load()): everything in it may have changed.
    void loaded();
    // Records stopped being written to the day's file (why), or are written again (empty).
    void journalFailureChanged(const QString &failure);

private:
    int indexOf(qint64 number) const { return static_cast<int>(number - m_removed); }
    void add(AlarmEntry entry);
    void insert(AlarmEntry entry);
    void trim();
    // Applies a change to entry `index`, keeping the count of entries awaiting acknowledgement.
    template <typename Change>
    void change(int index, Change &&what);
    void write(const AlarmRecord &record);
    void applyRead(const AlarmRecord &record);

    AlarmJournal m_journal;
    int m_capacity;
    std::deque<AlarmEntry> m_entries;
    qint64 m_removed = 0;                 // entries dropped from the front so far
    QHash<QString, qint64> m_byId;        // entry id -> its number (index + m_removed)
    QHash<QString, qint64> m_active;      // source -> the number of its active entry
    // Counts entry in (sign 1) or out (sign -1) of the entries awaiting acknowledgement.
    void countAwaiting(const AlarmEntry &entry, int sign);

    int m_awaiting = 0;
    int m_awaitingHigh = 0;
    QString m_journalFailure;
};
