// The plant's outbox on a real temporary folder: what waits survives a restart in order, what the
// broker took does not come back, a torn last line is skipped, the bound holds, and a folder that
// cannot be written says so.
#include "plant/DeliveryQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList payloadsOf(const DeliveryQueue &queue)
{
    QStringList texts;
    for (const DeliveryQueue::Message &m : queue.waiting())
        texts << QString::fromUtf8(m.payload);
    return texts;
}

int linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.readAll().count('\n'));
}

} // namespace

class TestDeliveryQueue : public QObject
{
    Q_OBJECT
private slots:
    void whatWaitsComesBackInOrderAfterARestart();
    void aTornLastLineIsSkipped();
    void boundedAndSaysWhy();
    void theJournalIsKeptShort();
    void eachTopicCountsItsOwnMessagesOverRestarts();
    void aFolderThatCannotBeWrittenSaysSo();
};

void TestDeliveryQueue::whatWaitsComesBackInOrderAfterARestart()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("outbox"));
    quint64 second = 0;
    {
        DeliveryQueue queue(folder, 100);
        QVERIFY(queue.load());
        const QByteArray quoted = "{\"a\":1,\"text\":\"Doors \\\"open\\\"\\n\"}";
        QCOMPARE(queue.push(QStringLiteral("t/alarm"), quoted), std::optional<quint64>(1));
        second = queue.push(QStringLiteral("t/run"), "{\"b\":\"Düse\"}").value();
        QVERIFY(queue.push(QStringLiteral("t/alarm"), "{\"c\":3}"));
        QVERIFY(queue.done(1));
    }
    // Stopped without a word (as a kill): the next start has the two not taken, in order, with
    // their numbers, topics and bytes as pushed.
    DeliveryQueue again(folder, 100);
    QVERIFY(again.load());
    QCOMPARE(payloadsOf(again), (QStringList{QStringLiteral("{\"b\":\"Düse\"}"), QStringLiteral("{\"c\":3}")}));
    QCOMPARE(again.waiting().first().seq, second);
    QCOMPARE(again.waiting().first().topic, QStringLiteral("t/run"));
    // Numbers go on from where they were: a message id is never given twice.
    QCOMPARE(again.push(QStringLiteral("t/alarm"), "{}"), std::optional<quint64>(4));
    QVERIFY(again.done(second));
    QVERIFY(again.done(second));   // a second acknowledgement changes nothing
    QVERIFY(again.done(3));
    QVERIFY(again.done(4));
    QVERIFY(again.waiting().isEmpty());
    DeliveryQueue third(folder, 100);
    QVERIFY(third.load());
    QVERIFY(third.waiting().isEmpty());
    QCOMPARE(third.push(QStringLiteral("t/alarm"), "{}"), std::optional<quint64>(5));
}

void TestDeliveryQueue::aTornLastLineIsSkipped()
{
    QTemporaryDir dir;
    DeliveryQueue queue(dir.path(), 100);
    QVERIFY(queue.push(QStringLiteral("t"), "{\"whole\":1}"));
    QVERIFY(queue.push(QStringLiteral("t"), "{\"whole\":2}"));
    QFile file(queue.filePath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("{\"seq\":\"3\",\"topic\":\"t\",\"payl");   // a stop while it was written
    file.close();
    DeliveryQueue again(dir.path(), 100);
    QVERIFY(again.load());
    QCOMPARE(payloadsOf(again), (QStringList{QStringLiteral("{\"whole\":1}"), QStringLiteral("{\"whole\":2}")}));
}

void TestDeliveryQueue::boundedAndSaysWhy()
{
    QTemporaryDir dir;
    DeliveryQueue queue(dir.path(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(queue.push(QStringLiteral("t"), QByteArray::number(i)));
    QVERIFY(queue.full());
    QString why;
    QVERIFY(!queue.push(QStringLiteral("t"), "refused", &why));
    QVERIFY2(why.contains(QLatin1String("3 messages wait")), qPrintable(why));
    QCOMPARE(payloadsOf(queue), (QStringList{"0", "1", "2"}));   // the older ones kept
    QVERIFY(queue.done(queue.waiting().first().seq));
    QVERIFY(queue.push(QStringLiteral("t"), "3"));
    DeliveryQueue again(dir.path(), 3);
    QVERIFY(again.load());
    QCOMPARE(payloadsOf(again), (QStringList{"1", "2", "3"}));
}

void TestDeliveryQueue::theJournalIsKeptShort()
{
    // Weeks of alarms taken by the broker leave a short journal: rewritten with what waits once it
    // has grown (not at each record taken: that would be a sync of the disk at each alarm).
    QTemporaryDir dir;
    DeliveryQueue queue(dir.path(), 10);
    for (int i = 0; i < 3 * DeliveryQueue::CompactAfterLines; ++i) {
        const auto seq = queue.push(QStringLiteral("t"), QByteArray::number(i));
        QVERIFY(seq);
        if (i % 100 == 0)
            continue;   // one in a hundred still waits for the broker, for a while
        QVERIFY(queue.done(*seq));
        while (queue.waiting().size() > 5)
            QVERIFY(queue.done(queue.waiting().first().seq));
    }
    QVERIFY2(linesOf(queue.filePath()) < DeliveryQueue::CompactAfterLines + 20, qPrintable(QString::number(linesOf(queue.filePath()))));
    const QStringList waiting = payloadsOf(queue);
    DeliveryQueue again(dir.path(), 10);
    QVERIFY(again.load());
    QCOMPARE(payloadsOf(again), waiting);
    while (!again.waiting().isEmpty())
        QVERIFY(again.done(again.waiting().first().seq));
    QVERIFY(linesOf(again.filePath()) < DeliveryQueue::CompactAfterLines + 20);
    DeliveryQueue third(dir.path(), 10);
    QVERIFY(third.load());
    QVERIFY(third.waiting().isEmpty());
    QCOMPARE(third.nextNumber(QStringLiteral("t")), quint64(3 * DeliveryQueue::CompactAfterLines + 1));
    const auto next = third.push(QStringLiteral("t"), "new");
    QVERIFY(next);
    QCOMPARE(*next, quint64(3 * DeliveryQueue::CompactAfterLines + 1));   // numbers never given twice
}

void TestDeliveryQueue::eachTopicCountsItsOwnMessagesOverRestarts()
{
    // The plant reads a gap in a topic's numbers as a message lost: each topic counts its own,
    // and goes on where it was after a restart, whether its messages wait or were all taken.
    QTemporaryDir dir;
    {
        DeliveryQueue queue(dir.path(), 10);
        QCOMPARE(queue.nextNumber(QStringLiteral("alarms")), quint64(1));
        for (const char *topic : {"alarms", "runs", "alarms", "alarms"})
            QVERIFY(queue.push(QLatin1String(topic), "x"));
        QCOMPARE(queue.waiting().at(2).number, quint64(2));
        QCOMPARE(queue.waiting().at(1).number, quint64(1));
        QVERIFY(queue.done(queue.waiting().at(1).seq));   // the run taken, the alarms wait
    }
    DeliveryQueue again(dir.path(), 10);
    QVERIFY(again.load());
    QCOMPARE(again.nextNumber(QStringLiteral("alarms")), quint64(4));
    QCOMPARE(again.nextNumber(QStringLiteral("runs")), quint64(2));
    while (!again.waiting().isEmpty())
        QVERIFY(again.done(again.waiting().first().seq));   // all taken: the journal rewritten
    DeliveryQueue third(dir.path(), 10);
    QVERIFY(third.load());
    QCOMPARE(third.nextNumber(QStringLiteral("alarms")), quint64(4));
    QCOMPARE(third.nextNumber(QStringLiteral("runs")), quint64(2));
    QCOMPARE(third.nextNumber(QStringLiteral("other")), quint64(1));
}

void TestDeliveryQueue::aFolderThatCannotBeWrittenSaysSo()
{
    QTemporaryDir dir;
    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("outbox"));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DeliveryQueue queue(blocked, 10);
    QString why;
    QVERIFY(!queue.push(QStringLiteral("t"), "x", &why));
    QVERIFY2(why.contains(QLatin1String("cannot make the folder")), qPrintable(why));
    QVERIFY(queue.waiting().isEmpty());   // not taken as queued
}

QTEST_GUILESS_MAIN(TestDeliveryQueue)
#include "tst_deliveryqueue.moc"
