#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What must reach the plant (alarms as they change, run records), kept on the disk until the
// broker has taken each: a journal of its own folder ("outbox.jsonl"), one line per message,
// {"seq":N,"topic":"…","n":K,"payload":"…"} (K: the topic's own count), written, flushed and synced before the message is offered,
// and a line {"done":N} once the broker has it. A program that stops (a crash, a kill, a power
// cut) finds at its next start every message without its "done", in order, and offers them again
// (the broker may then have one twice, as its at-least-once delivery allows; each carries its
// message id). A torn last line is skipped.
//
// Bounded: at most `limit` messages wait. A message beyond that is refused (the ones waiting are
// the older part of the record, delivered first); the caller says so (an alarm), and the tool's
// own alarm list and history keep everything.
class DeliveryQueue
{
public:
    struct Message
    {
        quint64 seq = 0;
        QString topic;
        QByteArray payload;
        quint64 number = 0;   // the topic's own count: its first message is 1
    };

    DeliveryQueue(const QString &folder, int limit);

    QString filePath() const;
    int limit() const { return m_limit; }

    // Reads what an earlier session left waiting. False, with the reason, when the journal is
    // there but cannot be read (a missing one is an empty queue).
    bool load(QString *errorText = nullptr);

    // Adds a message at the end, on the disk before this returns: its sequence number, or nothing
    // when the queue is full or the line could not be written (errorText says which).
    std::optional<quint64> push(const QString &topic, const QByteArray &payload, QString *errorText = nullptr);
    // The broker has message seq: it waits no more. False, with the reason, when that could not
    // be written (it is offered again at the next start).
    bool done(quint64 seq, QString *errorText = nullptr);

    // The messages waiting, oldest first.
    const QList<Message> &waiting() const { return m_waiting; }
    bool full() const { return m_waiting.size() >= m_limit; }
    // The number among its topic's messages the next one pushed for it will have (kept over
    // restarts and compaction: the topic's sequence goes on where it was).
    quint64 nextNumber(const QString &topic) const { return m_counts.value(topic) + 1; }

    // The journal rewritten with only what waits (through a temporary file, synced with its
    // folder), once it holds this many lines more than that.
    static constexpr int CompactAfterLines = 1000;

private:
    bool appendLine(const QByteArray &line, bool sync, QString *errorText);
    bool compact(QString *errorText);

    QString m_folder;
    int m_limit;
    QList<Message> m_waiting;
    quint64 m_next = 1;
    QHash<QString, quint64> m_counts;   // topic -> messages it has had
    int m_lines = 0;   // lines in the journal now
};
