// The serial settings dialog: its defaults without ever being shown, and typed values.
#include "ui/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QtTest>

namespace {

template<typename T>
T *child(QWidget *dialog, const char *name)
{
    auto *widget = dialog->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void defaultsAreValidWithoutShowing();
    void listsHoldTheirEntriesInOrder();
    void customBaudRateIsTypedAndBounded();
    void customPortShowsNoInfoAndTakesATypedPath();
    void closingWithoutApplyKeepsTheLastSettings();
};

void TestSettingsDialog::defaultsAreValidWithoutShowing()
{
    SettingsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    const SerialSettings s = dialog.settings();
    QCOMPARE(s.baudRate, 57600);
    QCOMPARE(s.baudRateText, QStringLiteral("57600"));
    QCOMPARE(s.dataBits, QSerialPort::Data8);
    QCOMPARE(s.dataBitsText, QStringLiteral("8"));
    QCOMPARE(s.parity, QSerialPort::NoParity);
    QCOMPARE(s.parityText, QStringLiteral("None"));
    QCOMPARE(s.stopBits, QSerialPort::OneStop);
    QCOMPARE(s.stopBitsText, QStringLiteral("1"));
    QCOMPARE(s.flowControl, QSerialPort::NoFlowControl);
    QCOMPARE(s.flowControlText, QStringLiteral("None"));
    QVERIFY(s.localEcho);
    // The first listed port, or "Custom" on a machine without serial ports.
    auto *ports = child<QComboBox>(&dialog, "serialPortInfoListBox");
    QCOMPARE(s.name, ports->itemText(0));
    QCOMPARE(ports->itemText(ports->count() - 1), QStringLiteral("Custom"));
}

void TestSettingsDialog::listsHoldTheirEntriesInOrder()
{
    SettingsDialog dialog;
    const auto texts = [&](const char *name) {
        QStringList list;
        auto *box = child<QComboBox>(&dialog, name);
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    };
    QCOMPARE(texts("baudRateBox"), (QStringList{"57600", "9600", "19200", "38400", "115200", "Custom"}));
    QCOMPARE(texts("dataBitsBox"), (QStringList{"5", "6", "7", "8"}));
    QCOMPARE(texts("parityBox"), (QStringList{"None", "Even", "Odd", "Mark", "Space"}));
    QCOMPARE(texts("stopBitsBox"), (QStringList{"1", "2"}));
    QCOMPARE(texts("flowControlBox"), (QStringList{"None", "RTS/CTS", "XON/XOFF"}));
    QCOMPARE(child<QGroupBox>(&dialog, "parametersBox")->title(), QStringLiteral("Select Parameters"));
    QCOMPARE(child<QGroupBox>(&dialog, "selectBox")->title(), QStringLiteral("Select Serial Port"));
    QCOMPARE(child<QPushButton>(&dialog, "applyButton")->text(), QStringLiteral("Apply"));

    // Choices other than the defaults reach the settings with their texts.
    child<QComboBox>(&dialog, "parityBox")->setCurrentIndex(1);
    child<QComboBox>(&dialog, "stopBitsBox")->setCurrentIndex(1);
    child<QComboBox>(&dialog, "flowControlBox")->setCurrentIndex(1);
    child<QComboBox>(&dialog, "dataBitsBox")->setCurrentIndex(2);
    child<QCheckBox>(&dialog, "localEchoCheckBox")->setChecked(false);
    QTest::mouseClick(child<QPushButton>(&dialog, "applyButton"), Qt::LeftButton);
    const SerialSettings s = dialog.settings();
    QCOMPARE(s.parity, QSerialPort::EvenParity);
    QCOMPARE(s.parityText, QStringLiteral("Even"));
    QCOMPARE(s.stopBits, QSerialPort::TwoStop);
    QCOMPARE(s.flowControl, QSerialPort::HardwareControl);
    QCOMPARE(s.flowControlText, QStringLiteral("RTS/CTS"));
    QCOMPARE(s.dataBits, QSerialPort::Data7);
    QVERIFY(!s.localEcho);
}

void TestSettingsDialog::customBaudRateIsTypedAndBounded()
{
    SettingsDialog dialog;
    dialog.show();
    auto *baud = child<QComboBox>(&dialog, "baudRateBox");
    baud->setCurrentIndex(baud->count() - 1);
    QVERIFY(baud->isEditable());
    QCOMPARE(baud->currentText(), QString());

    const QValidator *validator = baud->lineEdit()->validator();
    QVERIFY(validator);
    int pos = 0;
    QString text = QStringLiteral("4000000");
    QCOMPARE(validator->validate(text, pos), QValidator::Acceptable);
    text = QStringLiteral("4000001");
    QVERIFY(validator->validate(text, pos) != QValidator::Acceptable);
    text = QStringLiteral("fast");
    QCOMPARE(validator->validate(text, pos), QValidator::Invalid);

    QTest::keyClicks(baud->lineEdit(), QStringLiteral("250000"));
    QTest::mouseClick(child<QPushButton>(&dialog, "applyButton"), Qt::LeftButton);
    QCOMPARE(dialog.settings().baudRate, 250000);
    QCOMPARE(dialog.settings().baudRateText, QStringLiteral("250000"));
    QVERIFY(!dialog.isVisible());

    // Back to a listed rate: no longer editable.
    baud->setCurrentIndex(1);
    QVERIFY(!baud->isEditable());
}

void TestSettingsDialog::customPortShowsNoInfoAndTakesATypedPath()
{
    SettingsDialog dialog;
    auto *ports = child<QComboBox>(&dialog, "serialPortInfoListBox");
    if (ports->count() > 1)
        ports->setCurrentIndex(0);
    // Select "Custom" afresh so that it becomes editable.
    ports->setCurrentIndex(-1);
    ports->setCurrentIndex(ports->count() - 1);
    for (const char *name : {"descriptionLabel", "manufacturerLabel", "serialNumberLabel", "locationLabel", "vidLabel",
                             "pidLabel"})
        QVERIFY2(child<QLabel>(&dialog, name)->text().endsWith(QLatin1String(": N/A")), name);
    QCOMPARE(child<QLabel>(&dialog, "vidLabel")->text(), QStringLiteral("Vendor Identifier: N/A"));
    QVERIFY(ports->isEditable());
    ports->setEditText(QStringLiteral("/dev/ttyACM7"));
    QTest::mouseClick(child<QPushButton>(&dialog, "applyButton"), Qt::LeftButton);
    QCOMPARE(dialog.settings().name, QStringLiteral("/dev/ttyACM7"));
}

void TestSettingsDialog::closingWithoutApplyKeepsTheLastSettings()
{
    SettingsDialog dialog;
    dialog.show();
    child<QComboBox>(&dialog, "baudRateBox")->setCurrentIndex(4);
    dialog.reject();
    QCOMPARE(dialog.settings().baudRate, 57600);
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
