/*
 * Carries the tool's state, readings and records to the broker over one link, by two routes. State
 * and readings are compared with what went before and sent directly; while the link is down they
 * are dropped. Alarm and run records go through the disk queue first, then to the broker a limited
 * number at a time, and each acknowledgement removes one and makes room for the next. Every new
 * connection sends the state afresh and offers the queue again from its oldest message. start must
 * load the queue before it starts the link.
 */
#include "PlantPublisher.h"

#include "BrokerLink.h"
#include "UaJson.h"
#include "core/Logger.h"
#include "process/PlasmaController.h"
#include "process/RecordKeepers.h"
#include "process/RunRecorder.h"
#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "records/RunRecord.h"

#include <QMetaObject>
#include <QUuid>

namespace {

QString newMessageId()
{
    // Made once, when the message is built. For a queued record the id is stored inside the
    // payload, so a repeated delivery carries the same id and a receiver can drop the double.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

QString PlantPublisher::writerName(Writer writer)
{
    // These names are also the last level of each topic. Renaming one moves its messages to a new
    // topic, where the queue's count begins at 1 again.
    switch (writer) {
    case State: return QStringLiteral("State");
    case Monitoring: return QStringLiteral("Monitoring");
    case Alarms: return QStringLiteral("Alarms");
    case Runs: return QStringLiteral("Runs");
    }
    return QString();
}

PlantPublisher::PlantPublisher(const PlantSettings &settings, PlasmaController &controller, RecordKeepers &records,
                               QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_records(records),
      m_reading(controller, records),
      m_queue(settings.outboxDir, settings.outboxLimit)
{
    BrokerLink::Settings link = settings.link;
    link.willTopic = settings.dataTopic(writerName(State));
    // The will is handed over before any connection exists, so its time is that of this
    // constructor and its number is 0; published states count from 1. It shares the state's topic,
    // so it takes the place of the last state there. stateMessage reads m_settings, which the
    // initialiser list has already filled.
    link.willPayload = stateMessage(PlantModel::gone(QStringLiteral("the tool vanished from the broker")), 0);
    m_link = std::make_unique<BrokerLink>(link);
    connect(m_link.get(), &BrokerLink::connected, this, &PlantPublisher::onConnected);
    connect(m_link.get(), &BrokerLink::disconnected, this, &PlantPublisher::onDisconnected);
    connect(m_link.get(), &BrokerLink::published, this, &PlantPublisher::onPublished);
    connect(records.alarmLog(), &AlarmLog::recorded, this, &PlantPublisher::onAlarm);
    connect(records.runRecorder(), &RunRecorder::recorded, this, &PlantPublisher::onRun);
    m_stateCheck.setInterval(StateCheckMs);
    connect(&m_stateCheck, &QTimer::timeout, this, &PlantPublisher::sample);
}

PlantPublisher::~PlantPublisher()
{
    m_state = PlantModel::gone(QStringLiteral("the program was closed"));
    // Must come before the link is reset, since publishState asks the link whether it is
    // connected. Without a connection nothing is sent here.
    publishState();
    m_link.reset();   // disconnects after what it was given
}

void PlantPublisher::start()
{
    QString why;
    if (!m_queue.load(&why))
        outboxRefused(QStringLiteral("the outbox %1 cannot be read: %2").arg(m_queue.filePath(), why));
    else if (!m_queue.waiting().isEmpty())
        Logger::info(QStringLiteral("Plant: %1 records from an earlier session wait for the broker")
                         .arg(m_queue.waiting().size()));
    // A full outbox an earlier session said is settled here: once it takes records again.
    if (m_records.alarmLog()->isActive(AlarmCatalogue::PlantOutbox)) {
        // Both flags are set as if this session had refused, because outboxTakes does nothing
        // unless m_outboxRefusing is true. If the queue is still full, the alarm stays until
        // onPublished finds room.
        m_outboxRefusing = true;
        m_outboxWasFull = true;
        if (!m_queue.full())
            outboxTakes();
    }
    Logger::info(QStringLiteral("Plant: publishing to %1:%2 as %3%4")
                     .arg(m_settings.link.host)
                     .arg(m_settings.link.port)
                     .arg(m_settings.publisherId, m_settings.link.caFile.isEmpty() ? QString() : QStringLiteral(" (TLS)")));
    m_link->start();
    m_stateCheck.start();
    emit statusChanged();
}

bool PlantPublisher::connected() const
{
    return m_link->isConnected();
}

QString PlantPublisher::statusText() const
{
    QString text;
    if (connected())
        text = QStringLiteral("Plant: connected");
    else if (m_connecting)
        text = QStringLiteral("Plant: connecting to %1:%2").arg(m_settings.link.host).arg(m_settings.link.port);
    else
        text = QStringLiteral("Plant: broker away since %1 (%2)")
                   .arg(m_awaySince.toString(QStringLiteral("HH:mm:ss")), m_awayWhy);
    if (const int n = waiting())
        text += n == 1 ? QStringLiteral(", 1 record waits") : QStringLiteral(", %1 records wait").arg(n);
    if (!m_outboxProblem.isEmpty())
        text += QStringLiteral("; ") + m_outboxProblem;
    return text;
}

void PlantPublisher::sample()
{
    const PlantModel::MachineState now = PlantModel::stateOf(m_reading.facts());
    // m_state is updated even while the broker is away and publishState sends nothing; onConnected
    // makes up for it by sending the current state.
    if (!m_stateKnown || now != m_state) {
        m_state = now;
        m_stateKnown = true;
        publishState();
        publishMonitoring(m_reading.monitoring());
        return;
    }
    // The 50 ms allow for timer jitter. A check 980 ms after the last send passes the limit of
    // 950; against a full 1000 it would be put off to the next check, almost 2 s after that send.
    // Before the first send the clock is invalid and does not hold anything back.
    if (!connected() || (m_sinceValues.isValid() && m_sinceValues.elapsed() < MonitoringIntervalMs - 50))
        return;
    // Compared with the values last sent, not last read, so a slow change is still noticed.
    if (const PlantModel::Monitoring values = m_reading.monitoring(); values != m_sentValues)
        publishMonitoring(values);
}

QByteArray PlantPublisher::message(Writer writer, quint32 sequenceNumber, const QDateTime &time,
                                   const QJsonObject &payload, bool event) const
{
    UaJson::DataSetHeader header;
    header.writerId = writer;
    header.writerName = writerName(writer);
    header.sequenceNumber = sequenceNumber;
    header.time = time;
    header.kind = event ? UaJson::Kind::Event : UaJson::Kind::KeyFrame;
    return UaJson::networkMessage(newMessageId(), m_settings.publisherId, PlantSettings::writerGroup(),
                                  {UaJson::dataSetMessage(header, payload)});
}

QByteArray PlantPublisher::stateMessage(const PlantModel::MachineState &state, quint32 sequenceNumber) const
{
    return message(State, sequenceNumber, QDateTime::currentDateTimeUtc(), PlantModel::statePayload(state), false);
}

void PlantPublisher::publishState()
{
    if (!connected())
        return;
    // The number is raised only for a message that is really handed to the link, so time spent
    // offline leaves no gap in the sequence.
    m_link->publish(m_settings.dataTopic(writerName(State)), stateMessage(m_state, ++m_sequence[State]), 1, true);
}

void PlantPublisher::publishMonitoring(const PlantModel::Monitoring &values)
{
    if (!connected())
        return;   // not a record: what is not sent now is not wanted later
    // Noted only after the connection check: values dropped while offline must not count as sent,
    // or sample would hold them back later.
    m_sentValues = values;
    m_sinceValues.start();
    m_link->publish(m_settings.dataTopic(writerName(Monitoring)),
                    message(Monitoring, ++m_sequence[Monitoring], QDateTime::currentDateTimeUtc(),
                            PlantModel::monitoringPayload(m_sentValues), false),
                    0, false);
}

void PlantPublisher::onAlarm(const AlarmRecord &record)
{
    // The record's own time goes into the header, so a message delivered hours later still says
    // when the alarm changed.
    keep(Alarms, record.at, UaJson::alarmPayload(record));
}

void PlantPublisher::onRun(const RunRecord &record)
{
    keep(Runs, record.ended, UaJson::runPayload(record));
}

void PlantPublisher::keep(Writer writer, const QDateTime &time, const QJsonObject &payload)
{
    const QString topic = m_settings.dataTopic(writerName(writer));
    QString why;
    // The number has to be inside the payload before it is stored, so it is read ahead of the push
    // that uses it up. It goes on over restarts, unlike m_sequence, and the cast wraps it to 0
    // after 4294967295.
    if (!m_queue.push(topic, message(writer, quint32(m_queue.nextNumber(topic)), time, payload, true), &why)) {
        // Tells the limit from a failed write. Room made by a delivery ends the first kind of
        // refusal; the second ends only when a later push succeeds.
        m_outboxWasFull = m_queue.full();
        outboxRefused(why);
        return;
    }
    outboxTakes();
    offerWaiting();
    emit statusChanged();
}

void PlantPublisher::offerWaiting()
{
    if (!connected())
        return;
    // With 25 messages waiting, numbered 1 to 25, the first call offers 1 to 20. When 3 is
    // acknowledged, 19 are in flight; the next call skips everything up to m_lastOffered (20) and
    // offers 21.
    for (const DeliveryQueue::Message &m : m_queue.waiting()) {
        if (m_inFlight.size() >= InFlight)
            break;
        if (m.seq <= m_lastOffered)
            continue;
        // Retained too: who subscribes later finds the last alarm and the last run.
        m_inFlight.insert(m_link->publish(m.topic, m.payload, 1, true), m.seq);
        m_lastOffered = m.seq;
    }
}

void PlantPublisher::onConnected()
{
    Logger::info(QStringLiteral("Plant: connected to the broker at %1:%2").arg(m_settings.link.host).arg(m_settings.link.port));
    m_connecting = false;
    m_awaySince = QDateTime();
    // Tokens of the former connection no longer count. Sequence numbers start at 1, so 0 makes
    // offerWaiting skip nothing.
    m_inFlight.clear();
    m_lastOffered = 0;
    // The state as it is now, not as it was last read (none yet, at the start).
    m_state = PlantModel::stateOf(m_reading.facts());
    m_stateKnown = true;
    // Sent even when the state has not changed, because the broker may have put out the last will
    // on this topic in the meantime.
    publishState();
    publishMonitoring(m_reading.monitoring());
    offerWaiting();
    emit statusChanged();
}

void PlantPublisher::onDisconnected(const QString &why)
{
    // Whatever was offered and not acknowledged is offered again on the next connection.
    m_inFlight.clear();
    m_lastOffered = 0;
    m_connecting = false;
    if (!m_awaySince.isValid())   // since the link was lost (or first refused), whatever the causes after
        m_awaySince = QDateTime::currentDateTime();
    m_awayWhy = why;
    Logger::info(QStringLiteral("Plant: the broker at %1:%2 is away: %3").arg(m_settings.link.host).arg(m_settings.link.port).arg(why));
    emit statusChanged();
}

void PlantPublisher::onPublished(quint64 token)
{
    // State messages are acknowledged too but never entered in m_inFlight, so an unknown token is
    // passed over.
    const auto it = m_inFlight.find(token);
    if (it == m_inFlight.end())
        return;
    const quint64 seq = it.value();
    m_inFlight.erase(it);
    QString why;
    if (!m_queue.done(seq, &why))
        Logger::info(QStringLiteral("Plant: the outbox could not note a delivery (%1); the record is sent again at the next start").arg(why));
    // Asked after done, which may just have brought the queue below its limit.
    if (m_outboxRefusing && m_outboxWasFull && !m_queue.full())
        outboxTakes();
    offerWaiting();
    emit statusChanged();
}

void PlantPublisher::outboxRefused(const QString &why)
{
    m_outboxProblem = QStringLiteral("outbox: ") + why;
    emit statusChanged();
    // Later refusals only renew the status text. The flag is set before the alarm is raised, so if
    // the alarm's own record is refused in turn, it cannot raise another.
    if (std::exchange(m_outboxRefusing, true))
        return;
    // Not from inside the alarm list's own change (a refused alarm record comes from there).
    QMetaObject::invokeMethod(this, [this, why] {
        m_records.alarmLog()->raise(AlarmCatalogue::PlantOutbox,
                                    QStringLiteral("Records for the plant are not kept: %1. The tool's own alarm list and "
                                                   "history keep them")
                                        .arg(why));
    }, Qt::QueuedConnection);
}

void PlantPublisher::outboxTakes()
{
    if (!std::exchange(m_outboxRefusing, false))
        return;
    m_outboxProblem.clear();
    // Queued like the raise, so both reach the alarm list in the order they were decided. With
    // this as context, a call still pending when the publisher is destroyed is dropped.
    QMetaObject::invokeMethod(this, [this] { m_records.alarmLog()->clear(AlarmCatalogue::PlantOutbox); },
                              Qt::QueuedConnection);
}
