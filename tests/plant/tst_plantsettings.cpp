// The plant link's settings from a real default.cfg on a temporary folder: off without a broker,
// off with the reason for a setting that cannot be used, and a password file only root and the
// group tarvex may read.
#include "plant/PlantSettings.h"

#include "core/Configuration.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each case writes a default.cfg, lets PlantSettings::read evaluate it and checks the result: on,
// problem and the values derived for the link. settingsFrom truncates the file before writing, so
// a case can read twice in one folder with different keys, and it passes that folder on as the
// base of the outbox path. The refusal cases add one bad key to a configuration that names a
// broker, then compare the reason word for word. passwordFile has to run before settingsFrom,
// because the path it returns goes into the configuration text.
PlantSettings settingsFrom(const QTemporaryDir &dir, const QByteArray &cfg)
{
    const QString path = dir.filePath(QStringLiteral("default.cfg"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The serial port line comes first in each configuration, so a case passes only its plant
    // keys, each ended by its own line break.
    file.write("<SERIAL_PORT>/dev/null\n" + cfg);
    // Closing flushes the buffered bytes; Configuration opens the same path next and would
    // otherwise find the file empty or cut short.
    file.close();
    return PlantSettings::read(Configuration(path), dir.path());
}

// Writes the password file with the given mode and group, owned by root, and returns its path.
// Giving a file to root needs root's rights, so the calling test skips itself for other users.
QString passwordFile(const QTemporaryDir &dir, mode_t mode, gid_t group = 0)
{
    const QString path = dir.filePath(QStringLiteral("mqtt-password"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The space belongs to the password and must survive reading; the line break must not.
    file.write("s3cret pass\n");
    file.close();
    ::chmod(path.toLocal8Bit().constData(), mode);
    // A failed chown only warns: the file then keeps the owner and group it was created with, and
    // the case's own checks decide.
    if (::chown(path.toLocal8Bit().constData(), 0, group) != 0)
        qWarning("chown failed");
    return path;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first for its rows. The tests share no state: each makes its own temporary folder.
class TestPlantSettings : public QObject
{
    Q_OBJECT
private slots:
    void offWithoutABroker();
    void defaultsWhereKeysAreMissing();
    void settingsThatCannotBeUsed_data();
    void settingsThatCannotBeUsed();
    void thePasswordFileOnlyRootAndTarvexMayRead_data();
    void thePasswordFileOnlyRootAndTarvexMayRead();
};

void TestPlantSettings::offWithoutABroker()
{
    QTemporaryDir dir;
    // A port alone does not switch the link on. No broker is a normal state, so problem stays
    // empty, unlike with a setting that is refused.
    const PlantSettings s = settingsFrom(dir, "<MQTT_PORT>1884\n");
    QVERIFY(!s.on);
    QVERIFY(s.problem.isEmpty());
}

void TestPlantSettings::defaultsWhereKeysAreMissing()
{
    QTemporaryDir dir;
    PlantSettings s = settingsFrom(dir, "<MQTT_HOST>broker.plant\n");
    QVERIFY2(s.on, qPrintable(s.problem));
    QCOMPARE(s.link.port, 1883);
    // Only the start of the generated client id is checked; the later expectations take the whole
    // id from s.link.
    QVERIFY(s.link.clientId.startsWith(QStringLiteral("tarvex3-")));
    QCOMPARE(s.publisherId, s.link.clientId);
    QCOMPARE(s.dataTopic(QStringLiteral("State")),
             QStringLiteral("opcua/json/data/%1/Tarvex3/State").arg(s.link.clientId));
    QCOMPARE(s.outboxDir, dir.filePath(QStringLiteral("plant")));
    // With a CA file the port TLS listens on.
    const QString ca = dir.filePath(QStringLiteral("ca.crt"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. An empty file is enough here, as these settings are accepted with it.
    QFile(ca).open(QIODevice::WriteOnly);
    s = settingsFrom(dir, "<MQTT_HOST>broker.plant\n<MQTT_CA_FILE>" + ca.toUtf8() + "\n<MQTT_CLIENT_ID>line3-tool7\n"
                          "<MQTT_TOPIC_PREFIX>site/hall2\n");
    QVERIFY2(s.on, qPrintable(s.problem));
    QCOMPARE(s.link.port, 8883);
    // The configured prefix replaces opcua/json and the client id fills the level after data,
    // which gives site/hall2/data/line3-tool7/Tarvex3/Runs.
    QCOMPARE(s.dataTopic(QStringLiteral("Runs")), QStringLiteral("site/hall2/data/line3-tool7/Tarvex3/Runs"));
}

void TestPlantSettings::settingsThatCannotBeUsed_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QString>("problem");
    QTest::newRow("port") << QByteArray("<MQTT_PORT>70000\n") << "MQTT_PORT 70000 is not a port (1 to 65535)";
    // A client id that would change which topics the tool writes.
    QTest::newRow("client id with a level") << QByteArray("<MQTT_CLIENT_ID>a/b\n")
                                            << "MQTT_CLIENT_ID a/b cannot name a topic level (no '/', '+' or '#')";
    QTest::newRow("client id with a wildcard") << QByteArray("<MQTT_CLIENT_ID>tool#\n")
                                               << "MQTT_CLIENT_ID tool# cannot name a topic level (no '/', '+' or '#')";
    QTest::newRow("prefix with a wildcard") << QByteArray("<MQTT_TOPIC_PREFIX>plant/+\n")
                                            << "MQTT_TOPIC_PREFIX plant/+ is not a topic (no '+', '#' or empty levels)";
    QTest::newRow("prefix with an empty level") << QByteArray("<MQTT_TOPIC_PREFIX>plant//x\n")
                                                << "MQTT_TOPIC_PREFIX plant//x is not a topic (no '+', '#' or empty levels)";
    QTest::newRow("password without user") << QByteArray("<MQTT_PASSWORD_FILE>/etc/x\n")
                                           << "MQTT_PASSWORD_FILE is set without MQTT_USER";
    QTest::newRow("CA missing") << QByteArray("<MQTT_CA_FILE>/nonexistent/ca.crt\n")
                                << "MQTT_CA_FILE /nonexistent/ca.crt cannot be read";
    QTest::newRow("outbox limit") << QByteArray("<MQTT_OUTBOX_LIMIT>5\n")
                                  << "MQTT_OUTBOX_LIMIT 5 is not a number from 10 to 1000000";
}

void TestPlantSettings::settingsThatCannotBeUsed()
{
    QFETCH(QByteArray, cfg);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // The broker is named in every row, so the link can be off only because of the row's own key.
    const PlantSettings s = settingsFrom(dir, "<MQTT_HOST>broker.plant\n" + cfg);
    QVERIFY(!s.on);
    QCOMPARE(s.problem, problem);
}

void TestPlantSettings::thePasswordFileOnlyRootAndTarvexMayRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("refusal");   // empty: read
    QTest::newRow("root only") << 0600 << 0 << "";
    QTest::newRow("root and its group") << 0640 << 0 << "";
    QTest::newRow("readable by others") << 0644 << 0 << "may be read or changed by others (chmod 640 it)";
    // Others may write but not read here, so a check of the read bit alone would let this row
    // through.
    QTest::newRow("writable by others") << 0602 << 0 << "may be read or changed by others (chmod 640 it)";
    // The expected text holds the group's name, so this row relies on the system calling group
    // 65534 nogroup.
    QTest::newRow("another group") << 0640 << 65534 << "belongs to the group nogroup, not root or tarvex";
}

void TestPlantSettings::thePasswordFileOnlyRootAndTarvexMayRead()
{
    if (::geteuid() != 0)
        QSKIP("the file's owner and group are set by root");
    QFETCH(int, mode);
    QFETCH(int, group);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = passwordFile(dir, mode_t(mode), gid_t(group));
    const PlantSettings s = settingsFrom(dir, "<MQTT_HOST>broker.plant\n<MQTT_USER>tool7\n<MQTT_PASSWORD_FILE>"
                                                  + path.toUtf8() + "\n");
    if (refusal.isEmpty()) {
        QVERIFY2(s.on, qPrintable(s.problem));
        QCOMPARE(s.link.password, QStringLiteral("s3cret pass"));   // the first line, its end dropped
        return;
    }
    QVERIFY(!s.on);
    QCOMPARE(s.problem, QStringLiteral("the password file %1 %2").arg(path, refusal));
    // A refused file leaves no password behind in the settings.
    QVERIFY(s.link.password.isEmpty());
}

QTEST_GUILESS_MAIN(TestPlantSettings)
#include "tst_plantsettings.moc"
