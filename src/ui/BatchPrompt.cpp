#include "BatchPrompt.h"

#include "EntryDialog.h"
#include "TouchKeypad.h"

#include "core/Configuration.h"
#include "process/BatchLogging.h"
#include "records/BatchId.h"

#include <QLineEdit>

BatchPrompt::BatchPrompt(BatchLogging *batch, const Configuration &config, QWidget *window, QObject *parent)
    : QObject(parent), m_batch(batch), m_dialog(new EntryDialog(window))
{
    m_dialog->setObjectName(QStringLiteral("batchIdDialog"));
    m_dialog->setWindowTitle(QStringLiteral("Batch ID"));
    m_dialog->setInputMode(QInputDialog::TextInput);
    m_dialog->setLabelText(QStringLiteral("Type the batch ID, or scan its barcode (at most %1 characters)")
                               .arg(BatchIds::MaxLength));
    if (TouchKeypad::wanted(config))
        m_dialog->addKeypad(TouchKeypad::Layout::Letters);
    connect(m_dialog, &QDialog::rejected, this, [this] {
        emit said(QStringLiteral("Start cancelled: no batch ID was entered"));
    });
}

BatchPrompt::~BatchPrompt()
{
    delete m_dialog;
}

void BatchPrompt::beforeStart(const std::function<void()> &start)
{
    if (!m_batch || !m_batch->required()) {
        noBatch();
        start();
        return;
    }
    disconnect(m_dialog, &QDialog::accepted, this, nullptr);
    connect(m_dialog, &QDialog::accepted, this, [this, start] {
        const QString id = BatchIds::cleaned(m_dialog->textValue());
        m_batch->setNextId(id);
        emit said(QStringLiteral("Batch ID: ") + id);
        start();
    });
    m_dialog->setTextValue(QString());
    m_dialog->setEntry(QStringLiteral("Batch ID for this run (%1)").arg(m_batch->why()), &BatchIds::refusal);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    if (auto *edit = m_dialog->findChild<QLineEdit *>())
        edit->setFocus(Qt::OtherFocusReason);
}

void BatchPrompt::noBatch()
{
    if (m_batch)
        m_batch->setNextId(QString());
}
