#pragma once

#include "link/SerialSettings.h"

#include <QDialog>

class QIntValidator;

namespace Ui {
class SettingsDialog;
}

// The serial settings the main port is opened with. Its settings are valid from construction on,
// whether or not the dialog is ever shown; Apply takes the edited values and hides the dialog.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    SerialSettings settings() const;

private slots:
    void showPortInfo(int idx);
    void apply();
    void checkCustomBaudRatePolicy(int idx);
    void checkCustomDevicePathPolicy(int idx);

private:
    void fillPortsParameters();
    void fillPortsInfo();
    void refreshSettings();

    Ui::SettingsDialog *m_ui;
    SerialSettings m_currentSettings;
    QIntValidator *m_intValidator;
};
