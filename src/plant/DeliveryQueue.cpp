#include "DeliveryQueue.h"

#include "core/DiskFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

QByteArray messageLine(const DeliveryQueue::Message &m)
{
    QJsonObject o;
    o.insert(key("seq"), QString::number(m.seq));   // a text: every 64-bit number exactly
    o.insert(key("topic"), m.topic);
    o.insert(key("n"), QString::number(m.number));
    o.insert(key("payload"), QString::fromUtf8(m.payload));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray doneLine(quint64 seq)
{
    QJsonObject o;
    o.insert(key("done"), QString::number(seq));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray countsLine(const QHash<QString, quint64> &counts)
{
    QJsonObject byTopic;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byTopic.insert(it.key(), QString::number(it.value()));
    return QJsonDocument(QJsonObject{{key("counts"), byTopic}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<quint64> seqOf(const QJsonObject &o, const char *name)
{
    bool ok = false;
    const quint64 seq = o.value(key(name)).toString().toULongLong(&ok);
    return ok && seq > 0 ? std::optional<quint64>(seq) : std::nullopt;
}

} // namespace

DeliveryQueue::DeliveryQueue(const QString &folder, int limit) : m_folder(folder), m_limit(std::max(1, limit)) {}

QString DeliveryQueue::filePath() const
{
    return m_folder + QStringLiteral("/outbox.jsonl");
}

bool DeliveryQueue::load(QString *errorText)
{
    m_waiting.clear();
    m_counts.clear();
    m_lines = 0;
    QFile file;
    const QString why = openRegularFile(file, filePath());
    if (why == QLatin1String("missing"))
        return true;
    if (!why.isEmpty()) {
        if (errorText)
            *errorText = why;
        return false;
    }
    QSet<quint64> doneSeqs;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++m_lines;
        const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
        if (!doc.isObject())
            continue;   // torn by a stop while it was written, or not ours
        const QJsonObject o = doc.object();
        if (const auto done = seqOf(o, "done")) {
            doneSeqs.insert(*done);
        } else if (o.value(key("counts")).isObject()) {
            const QJsonObject counts = o.value(key("counts")).toObject();
            for (auto it = counts.begin(); it != counts.end(); ++it)
                m_counts[it.key()] = std::max(m_counts.value(it.key()), it.value().toString().toULongLong());
        } else if (const auto seq = seqOf(o, "seq"); seq && o.value(key("topic")).isString()
                                                     && o.value(key("payload")).isString()) {
            const QString topic = o.value(key("topic")).toString();
            const quint64 number = o.value(key("n")).toString().toULongLong();
            m_waiting << Message{*seq, topic, o.value(key("payload")).toString().toUtf8(), number};
            m_counts[topic] = std::max(m_counts.value(topic), number);
            m_next = std::max(m_next, *seq + 1);
        }
    }
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const Message &m) { return doneSeqs.contains(m.seq); }),
                    m_waiting.end());
    for (const quint64 seq : doneSeqs)
        m_next = std::max(m_next, seq + 1);
    return true;
}

std::optional<quint64> DeliveryQueue::push(const QString &topic, const QByteArray &payload, QString *errorText)
{
    if (full()) {
        if (errorText)
            *errorText = QStringLiteral("%1 messages wait already (the limit)").arg(m_limit);
        return std::nullopt;
    }
    const Message message{m_next, topic, payload, nextNumber(topic)};
    if (!appendLine(messageLine(message), true, errorText))
        return std::nullopt;
    ++m_next;
    m_counts[topic] = message.number;
    m_waiting << message;
    return message.seq;
}

bool DeliveryQueue::done(quint64 seq, QString *errorText)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [seq](const Message &m) { return m.seq == seq; });
    if (it == m_waiting.end())
        return true;   // taken already (a second acknowledgement)
    m_waiting.erase(it);
    if (m_lines - m_waiting.size() >= CompactAfterLines)
        return compact(errorText);
    // Not synced: a "done" lost with a power cut only offers the message once more.
    return appendLine(doneLine(seq), false, errorText);
}

bool DeliveryQueue::appendLine(const QByteArray &line, bool sync, QString *errorText)
{
    if (!QDir().mkpath(m_folder)) {
        if (errorText)
            *errorText = QStringLiteral("cannot make the folder %1").arg(m_folder);
        return false;
    }
    QFile file(filePath());
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() || !file.flush()
        || (sync && ::fsync(file.handle()) != 0)) {
        if (errorText)
            *errorText = file.errorString().isEmpty() ? systemError(errno) : file.errorString();
        return false;
    }
    file.close();
    if (isNew)
        syncFolder(m_folder);
    ++m_lines;
    return true;
}

bool DeliveryQueue::compact(QString *errorText)
{
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    // How many messages each topic has had, first: the numbers go on after a restart.
    QByteArray bytes = m_counts.isEmpty() ? QByteArray() : countsLine(m_counts);
    for (const Message &m : std::as_const(m_waiting))
        bytes += messageLine(m);
    // The highest number given so far, so that the next start goes on from it even when nothing waits.
    if (m_waiting.isEmpty())
        bytes += doneLine(m_next - 1);
    // Written out and checked before the commit (a full disk must not leave a shorter journal in
    // its place); QSaveFile syncs the file before its rename, the folder makes the rename durable.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    syncFolder(m_folder);
    m_lines = int(m_waiting.size()) + (m_waiting.isEmpty() ? 1 : 0) + (m_counts.isEmpty() ? 0 : 1);
    return true;
}
