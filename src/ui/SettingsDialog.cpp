/*
 * Fills the combo boxes with the serial choices and copies the selected ones into
 * m_currentSettings, which settings() returns. Each fixed choice carries its value as item data;
 * an entry without data is the "Custom" one, whose text the user types, and the slots and
 * refreshSettings() all tell it apart by that. refreshSettings() alone writes m_currentSettings,
 * at the end of construction and on Apply, so edits that are not applied do not reach the callers.
 * The constructor's order matters: widgets, first connections, lists, the custom path connection,
 * then the first read.
 */
#include "SettingsDialog.h"

#include "ui_SettingsDialog.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSerialPortInfo>

namespace {

const QString notAvailable = QStringLiteral("N/A");

QString orNotAvailable(const QString &text)
{
    return text.isEmpty() ? notAvailable : text;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent), m_ui(new Ui::SettingsDialog), m_intValidator(new QIntValidator(0, 4000000, this))
{
    m_ui->setupUi(this);
    // Otherwise pressing Enter in an editable box would add the typed text to the list as one more
    // entry.
    m_ui->baudRateBox->setInsertPolicy(QComboBox::NoInsert);
    m_ui->serialPortInfoListBox->setInsertPolicy(QComboBox::NoInsert);

    connect(m_ui->applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
    // Connected before the list is filled: the first entry added becomes the current one, and that
    // change fills the labels.
    connect(m_ui->serialPortInfoListBox, &QComboBox::currentIndexChanged, this, &SettingsDialog::showPortInfo);
    connect(m_ui->baudRateBox, &QComboBox::currentIndexChanged, this, &SettingsDialog::checkCustomBaudRatePolicy);

    fillPortsParameters();
    fillPortsInfo();
    // Connected after the list is filled: with no port on the system the "Custom" entry is
    // selected and stays the port name until the user picks it to type a path.
    connect(m_ui->serialPortInfoListBox, &QComboBox::currentIndexChanged, this,
            &SettingsDialog::checkCustomDevicePathPolicy);
    refreshSettings();
}

SettingsDialog::~SettingsDialog()
{
    delete m_ui;
}

SerialSettings SettingsDialog::settings() const
{
    return m_currentSettings;
}

void SettingsDialog::showPortInfo(int idx)
{
    // The index is -1 when nothing is selected, as when the list is cleared.
    if (idx == -1)
        return;
    const QStringList list = m_ui->serialPortInfoListBox->itemData(idx).toStringList();
    // The positions follow the list built in fillPortsInfo(), where 0 is the port name. "Custom"
    // has no list, so all its details read "N/A".
    const auto item = [&list](int i) { return i < list.size() ? list.at(i) : notAvailable; };
    m_ui->descriptionLabel->setText(tr("Description: %1").arg(item(1)));
    m_ui->manufacturerLabel->setText(tr("Manufacturer: %1").arg(item(2)));
    m_ui->serialNumberLabel->setText(tr("Serial number: %1").arg(item(3)));
    m_ui->locationLabel->setText(tr("Location: %1").arg(item(4)));
    m_ui->vidLabel->setText(tr("Vendor Identifier: %1").arg(item(5)));
    m_ui->pidLabel->setText(tr("Product Identifier: %1").arg(item(6)));
}

void SettingsDialog::apply()
{
    refreshSettings();
    hide();
}

void SettingsDialog::checkCustomBaudRatePolicy(int idx)
{
    const bool isCustom = !m_ui->baudRateBox->itemData(idx).isValid();
    // This must come before the lineEdit() call below, since a combo box that is not editable has
    // no line edit.
    m_ui->baudRateBox->setEditable(isCustom);
    if (isCustom) {
        // The edit field opens with the entry's own text, "Custom", which is not a rate.
        m_ui->baudRateBox->clearEditText();
        // The line edit goes away when the box stops being editable, so the validator is set again
        // each time "Custom" is picked.
        m_ui->baudRateBox->lineEdit()->setValidator(m_intValidator);
    }
}

void SettingsDialog::checkCustomDevicePathPolicy(int idx)
{
    // The same test as for the baud rate, but the path typed here gets no validator.
    const bool isCustom = !m_ui->serialPortInfoListBox->itemData(idx).isValid();
    m_ui->serialPortInfoListBox->setEditable(isCustom);
    if (isCustom)
        m_ui->serialPortInfoListBox->clearEditText();
}

void SettingsDialog::fillPortsParameters()
{
    // The first entry added is selected, so 57600 is the default and the order here is not only
    // cosmetic.
    for (int rate : {57600, 9600, 19200, 38400, 115200})
        m_ui->baudRateBox->addItem(QString::number(rate), rate);
    // Added without data on purpose: that is what marks it as the typed entry.
    m_ui->baudRateBox->addItem(tr("Custom"));

    m_ui->dataBitsBox->addItem(QStringLiteral("5"), QSerialPort::Data5);
    m_ui->dataBitsBox->addItem(QStringLiteral("6"), QSerialPort::Data6);
    m_ui->dataBitsBox->addItem(QStringLiteral("7"), QSerialPort::Data7);
    m_ui->dataBitsBox->addItem(QStringLiteral("8"), QSerialPort::Data8);
    // Index 3 is 8 data bits. The boxes below keep their first entry: no parity, one stop bit and
    // no flow control.
    m_ui->dataBitsBox->setCurrentIndex(3);

    m_ui->parityBox->addItem(tr("None"), QSerialPort::NoParity);
    m_ui->parityBox->addItem(tr("Even"), QSerialPort::EvenParity);
    m_ui->parityBox->addItem(tr("Odd"), QSerialPort::OddParity);
    m_ui->parityBox->addItem(tr("Mark"), QSerialPort::MarkParity);
    m_ui->parityBox->addItem(tr("Space"), QSerialPort::SpaceParity);

    m_ui->stopBitsBox->addItem(QStringLiteral("1"), QSerialPort::OneStop);
    m_ui->stopBitsBox->addItem(QStringLiteral("2"), QSerialPort::TwoStop);

    m_ui->flowControlBox->addItem(tr("None"), QSerialPort::NoFlowControl);
    m_ui->flowControlBox->addItem(tr("RTS/CTS"), QSerialPort::HardwareControl);
    m_ui->flowControlBox->addItem(tr("XON/XOFF"), QSerialPort::SoftwareControl);
}

void SettingsDialog::fillPortsInfo()
{
    m_ui->serialPortInfoListBox->clear();
    // The flag decides, not the number, so an absent identifier reads "N/A" instead of 0.
    // Identifiers are shown in hexadecimal without a prefix: 1027 becomes "403".
    const auto hex = [](bool has, quint16 id) { return has ? QString::number(id, 16) : notAvailable; };
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // showPortInfo() reads these by position, so a field inserted or moved here must be
        // matched there.
        const QStringList list{info.portName(),
                               orNotAvailable(info.description()),
                               orNotAvailable(info.manufacturer()),
                               orNotAvailable(info.serialNumber()),
                               info.systemLocation(),
                               hex(info.hasVendorIdentifier(), info.vendorIdentifier()),
                               hex(info.hasProductIdentifier(), info.productIdentifier())};
        m_ui->serialPortInfoListBox->addItem(list.first(), list);
    }
    m_ui->serialPortInfoListBox->addItem(tr("Custom"));
}

void SettingsDialog::refreshSettings()
{
    // For a listed port this is its name; for "Custom" it is whatever stands in the edit field.
    m_currentSettings.name = m_ui->serialPortInfoListBox->currentText();

    if (!m_ui->baudRateBox->currentData().isValid()) {
        const auto typed = m_ui->baudRateBox->currentText().toInt();   // 0 when not a number
        m_currentSettings.baudRate = typed;
    } else {
        m_currentSettings.baudRate = m_ui->baudRateBox->currentData().toInt();
    }
    // Made from the number, not copied from the field, so the text and the rate agree: "09600"
    // gives "9600", and an empty field gives "0".
    m_currentSettings.baudRateText = QString::number(m_currentSettings.baudRate);

    // The item data holds the enum values put in by fillPortsParameters(), so they are cast
    // straight back; the visible text is kept beside each.
    m_currentSettings.dataBits = static_cast<QSerialPort::DataBits>(m_ui->dataBitsBox->currentData().toInt());
    m_currentSettings.dataBitsText = m_ui->dataBitsBox->currentText();
    m_currentSettings.parity = static_cast<QSerialPort::Parity>(m_ui->parityBox->currentData().toInt());
    m_currentSettings.parityText = m_ui->parityBox->currentText();
    m_currentSettings.stopBits = static_cast<QSerialPort::StopBits>(m_ui->stopBitsBox->currentData().toInt());
    m_currentSettings.stopBitsText = m_ui->stopBitsBox->currentText();
    m_currentSettings.flowControl =
        static_cast<QSerialPort::FlowControl>(m_ui->flowControlBox->currentData().toInt());
    m_currentSettings.flowControlText = m_ui->flowControlBox->currentText();

    m_currentSettings.localEcho = m_ui->localEchoCheckBox->isChecked();
}
