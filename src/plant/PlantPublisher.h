#pragma once

#include "DeliveryQueue.h"
#include "PlantModel.h"
#include "PlantSettings.h"
#include "ToolReading.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

class BrokerLink;
class PlasmaController;
class RecordKeepers;
struct AlarmRecord;
struct RunRecord;

// Tells the plant's broker what the tool does: its state (retained, with a last will that says
// the tool is not available when it vanishes), the values it reads (once a second while they
// change, and at once when the state changes; dropped while the broker is away: they are not
// records), every alarm's change and every run's record (kept in the outbox on the disk until the
// broker has each, delivered in order, also after a restart). The sequencer knows nothing of it:
// it reads the controller and the records. Nothing here waits for the broker.
class PlantPublisher : public QObject
{
    Q_OBJECT
public:
    // The data-set writers, with their ids.
    enum Writer : quint16 { State = 1, Monitoring = 2, Alarms = 3, Runs = 4 };
    static QString writerName(Writer writer);

    static constexpr int MonitoringIntervalMs = 1000;
    // The state is read again this often even when no poll cycle comes (the line lost).
    static constexpr int StateCheckMs = 1000;
    // Messages of the outbox offered to the broker and not yet acknowledged, at most.
    static constexpr int InFlight = 20;

    PlantPublisher(const PlantSettings &settings, PlasmaController &controller, RecordKeepers &records,
                   QObject *parent = nullptr);
    // A clean end: the state "not available" (the program was closed) is published before the link
    // disconnects, so that the broker does not need the last will.
    ~PlantPublisher() override;

    // Reads what waits in the outbox from an earlier session, and connects.
    void start();
    // After each poll cycle: the state and the values read again.
    void sample();

    bool connected() const;
    int waiting() const { return int(m_queue.waiting().size()); }
    // What the screen shows of the link: connected, or away since when and why, and how many
    // records wait.
    QString statusText() const;
    // Something the screen marks: the broker away (after the first try), or the outbox refusing.
    bool needsAttention() const { return (!connected() && !m_connecting) || !m_outboxProblem.isEmpty(); }

signals:
    void statusChanged();

private:
    void onConnected();
    void onDisconnected(const QString &why);
    void onPublished(quint64 token);
    void onAlarm(const AlarmRecord &record);
    void onRun(const RunRecord &record);
    // A record for the outbox: on the disk before this returns, offered when the broker is there.
    void keep(Writer writer, const QDateTime &time, const QJsonObject &payload);
    void offerWaiting();
    void publishState();
    void publishMonitoring(const PlantModel::Monitoring &values);
    QByteArray stateMessage(const PlantModel::MachineState &state, quint32 sequenceNumber) const;
    QByteArray message(Writer writer, quint32 sequenceNumber, const QDateTime &time, const QJsonObject &payload,
                       bool event) const;
    // The outbox refused a record (full, or the disk): an alarm, raised once, cleared when it takes
    // records again.
    void outboxRefused(const QString &why);
    void outboxTakes();

    PlantSettings m_settings;
    RecordKeepers &m_records;
    ToolReading m_reading;
    DeliveryQueue m_queue;
    std::unique_ptr<BrokerLink> m_link;
    QTimer m_stateCheck;
    PlantModel::MachineState m_state;
    bool m_stateKnown = false;
    PlantModel::Monitoring m_sentValues;
    QElapsedTimer m_sinceValues;
    quint32 m_sequence[5] = {0, 0, 0, 0, 0};   // per writer, for what is not kept on the disk
    QHash<quint64, quint64> m_inFlight;         // the link's token -> the outbox's number
    quint64 m_lastOffered = 0;                  // the outbox's number offered last on this connection
    bool m_connecting = true;   // the first try, not answered yet
    QDateTime m_awaySince;
    QString m_awayWhy;
    bool m_outboxRefusing = false;
    bool m_outboxWasFull = false;   // the refusal was the limit, not the disk
    QString m_outboxProblem;
};
