// The link to the plant's broker against a real mosquitto on a free loopback port, heard by the
// broker's own client: messages reach it and are acknowledged; a broker that is not there at the
// start, or goes away and comes back, is connected to when it is there, and the program's thread
// is never held meanwhile.
#include "support/MosquittoBroker.h"

#include "plant/BrokerLink.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

BrokerLink::Settings settingsFor(int port)
{
    BrokerLink::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.clientId = QStringLiteral("tarvex-test");
    return settings;
}

} // namespace

class TestBrokerLink : public QObject
{
    Q_OBJECT
private slots:
    void publishedMessagesReachTheBrokerAndAreAcknowledged();
    void aBrokerAbsentAtTheStartIsConnectedToOnceItIsThere();
    void aBrokerThatGoesAwayIsSaidAndReconnected();
    void aBrokerThatNeverAnswersIsGivenUpAndTriedAgain();
    void theEndStopsTheNetworkThreadWhateverTheBrokerDoes_data();
    void theEndStopsTheNetworkThreadWhateverTheBrokerDoes();
    void credentialsAndTlsRefusedAreSaidOnceAndTriedAgain_data();
    void credentialsAndTlsRefusedAreSaidOnceAndTriedAgain();
};

void TestBrokerLink::publishedMessagesReachTheBrokerAndAreAcknowledged()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    BrokerListener listener(broker.port());
    BrokerLink link(settingsFor(broker.port()));
    QSignalSpy connected(&link, &BrokerLink::connected);
    QSignalSpy published(&link, &BrokerLink::published);
    link.start();
    QVERIFY(connected.wait(10000));
    QVERIFY(link.isConnected());
    // The listener hears from the moment its subscription is in place: probed until it does.
    QVERIFY(waitUntil([&] {
        link.publish(QStringLiteral("tarvex/test/probe"), "{}", 0, false);
        return listener.waitForLines(1, 200);
    }, 10000));
    const int probes = int(listener.lines().size());
    published.clear();
    const quint64 first = link.publish(QStringLiteral("tarvex/test/alarm"), "{\"n\":1}", 1, false);
    const quint64 second = link.publish(QStringLiteral("tarvex/test/run"), "{\"n\":2,\"text\":\"Düse\"}", 1, false);
    QVERIFY(waitUntil([&] {
        return !published.isEmpty() && published.last().at(0).toULongLong() == second;
    }, 10000));
    QList<quint64> tokens;
    for (const QList<QVariant> &signal : std::as_const(published))
        tokens << signal.at(0).toULongLong();
    QVERIFY(tokens.contains(first));   // (probes still on their way may be among them)
    QVERIFY(listener.waitForLines(probes + 2));
    QStringList heard = listener.lines();
    heard.removeAll(QStringLiteral("tarvex/test/probe {}"));
    QCOMPARE(heard, (QStringList{QStringLiteral("tarvex/test/alarm {\"n\":1}"),
                                            QStringLiteral("tarvex/test/run {\"n\":2,\"text\":\"Düse\"}")}));
}

void TestBrokerLink::aBrokerAbsentAtTheStartIsConnectedToOnceItIsThere()
{
    MosquittoBroker broker;   // not started yet
    BrokerLink link(settingsFor(broker.port()));
    QSignalSpy connected(&link, &BrokerLink::connected);
    QSignalSpy disconnected(&link, &BrokerLink::disconnected);
    // Starting, and publishing to a link that is down, return at once.
    QElapsedTimer clock;
    clock.start();
    link.start();
    link.publish(QStringLiteral("tarvex/test/lost"), "{}", 1, false);
    QVERIFY2(clock.elapsed() < 50, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(waitUntil([&] { return !disconnected.isEmpty(); }, 5000));
    QVERIFY(!link.isConnected());
    QVERIFY(broker.start());
    QVERIFY(waitUntil([&] { return !connected.isEmpty(); }, 20000));   // the next try, within its delay
    QVERIFY(link.isConnected());
}

namespace {

// This process's threads of that name.
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace

void TestBrokerLink::theEndStopsTheNetworkThreadWhateverTheBrokerDoes_data()
{
    QTest::addColumn<QString>("broker");
    QTest::newRow("connected") << "up";
    QTest::newRow("gone after it was up") << "gone";
    QTest::newRow("never there") << "never";
}

void TestBrokerLink::theEndStopsTheNetworkThreadWhateverTheBrokerDoes()
{
    // The program's end ends the link's thread, whether it is connected, waiting to try again or
    // trying again after a loss: nothing is left running, nothing is leaked.
    QFETCH(QString, broker);
    MosquittoBroker mosquitto;
    if (broker != QLatin1String("never"))
        QVERIFY(mosquitto.start());
    {
        BrokerLink link(settingsFor(mosquitto.port()));
        QSignalSpy connected(&link, &BrokerLink::connected);
        QSignalSpy disconnected(&link, &BrokerLink::disconnected);
        link.start();
        QVERIFY(waitUntil([&] { return threadsNamed("broker link") == 1; }, 5000));
        if (broker == QLatin1String("never")) {
            QVERIFY(waitUntil([&] { return !disconnected.isEmpty(); }, 5000));
        } else {
            QVERIFY(waitUntil([&] { return !connected.isEmpty(); }, 10000));
            if (broker == QLatin1String("gone")) {
                mosquitto.stop();
                QVERIFY(waitUntil([&] { return !disconnected.isEmpty(); }, 5000));
                QTest::qWait(1500);   // into the tries again
            }
        }
    }
    QCOMPARE(threadsNamed("broker link"), 0);
}

void TestBrokerLink::aBrokerThatNeverAnswersIsGivenUpAndTriedAgain()
{
    // A port that takes the connection and never says a word (a broker hung, a wrong service):
    // said, with why, once the answer's wait is over, and tried again.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    int accepted = 0;
    QList<QTcpSocket *> kept;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection()) {
            ++accepted;
            kept << s;
        }
    });
    BrokerLink::Settings settings = settingsFor(silent.serverPort());
    settings.answerWaitMs = 1000;
    BrokerLink link(settings);
    QSignalSpy disconnected(&link, &BrokerLink::disconnected);
    link.start();
    QVERIFY(waitUntil([&] { return !disconnected.isEmpty(); }, 5000));
    QCOMPARE(disconnected.first().at(0).toString(), QStringLiteral("the broker did not answer within 1 s"));
    QVERIFY(waitUntil([&] { return accepted >= 2; }, 5000));   // tried again
    QCOMPARE(disconnected.size(), 1);                           // and not said again
    QVERIFY(!link.isConnected());
}

void TestBrokerLink::aBrokerThatGoesAwayIsSaidAndReconnected()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    BrokerLink link(settingsFor(broker.port()));
    QSignalSpy connected(&link, &BrokerLink::connected);
    QSignalSpy disconnected(&link, &BrokerLink::disconnected);
    link.start();
    QVERIFY(connected.wait(10000));
    broker.stop();
    QVERIFY(waitUntil([&] { return !disconnected.isEmpty(); }, 10000));
    QVERIFY(!link.isConnected());
    QVERIFY2(!disconnected.first().at(0).toString().isEmpty(), "no reason given");
    QVERIFY(broker.start());
    QVERIFY(waitUntil([&] { return connected.count() == 2; }, 40000));
    QSignalSpy published(&link, &BrokerLink::published);
    link.publish(QStringLiteral("tarvex/test/again"), "{}", 1, false);
    QVERIFY(waitUntil([&] { return published.count() == 1; }, 10000));
}

void TestBrokerLink::credentialsAndTlsRefusedAreSaidOnceAndTriedAgain_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rightCa");
    QTest::addColumn<QString>("said");   // a part of the reason; empty: it connects
    QTest::newRow("the right password") << false << "right" << true << "";
    QTest::newRow("a wrong password") << false << "wrong" << true << "not authori";
    QTest::newRow("TLS, the broker's CA") << true << "right" << true << "";
    QTest::newRow("TLS, another CA") << true << "right" << false << "certificate verify failed";
}

void TestBrokerLink::credentialsAndTlsRefusedAreSaidOnceAndTriedAgain()
{
    // Refused: said once, the link keeps trying (the broker sees the tries), the program runs on;
    // never in the clear when TLS is asked for.
    QFETCH(bool, tls);
    QFETCH(QString, password);
    QFETCH(bool, rightCa);
    QFETCH(QString, said);
    MosquittoBroker broker({QStringLiteral("tool"), QStringLiteral("right"), tls});
    QVERIFY(broker.start());
    BrokerLink::Settings settings = settingsFor(broker.port());
    settings.host = QStringLiteral("localhost");   // the name in the broker's certificate
    settings.user = QStringLiteral("tool");
    settings.password = password;
    if (tls)
        settings.caFile = rightCa ? broker.caFile() : broker.otherCaFile();
    BrokerLink link(settings);
    QSignalSpy connected(&link, &BrokerLink::connected);
    QSignalSpy disconnected(&link, &BrokerLink::disconnected);
    link.start();
    if (said.isEmpty()) {
        QVERIFY(connected.wait(10000));
        QSignalSpy published(&link, &BrokerLink::published);
        link.publish(QStringLiteral("tarvex/test/secure"), "{}", 1, false);
        QVERIFY(waitUntil([&] { return published.count() == 1; }, 10000));
        return;
    }
    QVERIFY(waitUntil([&] { return !disconnected.isEmpty(); }, 10000));
    const QString why = disconnected.first().at(0).toString();
    QVERIFY2(why.contains(said, Qt::CaseInsensitive), qPrintable(why));
    // Tried again (1 s, then 2 s later): the broker sees the tries, the link says nothing more.
    QByteArray brokerLog;
    QVERIFY2(waitUntil([&] {
        brokerLog += broker.output();
        return brokerLog.count("New connection") >= 3;
    }, 15000), brokerLog.constData());
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(connected.count(), 0);
}

QTEST_GUILESS_MAIN(TestBrokerLink)
#include "tst_brokerlink.moc"
