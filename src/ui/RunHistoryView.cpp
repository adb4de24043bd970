#include "RunHistoryView.h"

#include "DialogShield.h"
#include "RunHistoryModel.h"
#include "core/Logger.h"
#include "records/RunHistoryExport.h"
#include "ui_RunHistoryView.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>

RunHistoryView::RunHistoryView(const RunHistory &history, QWidget *parent)
    : QWidget(parent), ui(new Ui::RunHistoryView), m_history(history), m_model(new RunHistoryModel(MaxShown, this))
{
    ui->setupUi(this);
    ui->tableRuns->setModel(m_model);
    ui->tableRuns->horizontalHeader()->setStretchLastSection(true);

    int skipped = 0;
    m_model->setRecords(m_history.recent(MaxShown, &skipped));
    // Sized once, on the newest rows: not again for every run that ends.
    ui->tableRuns->horizontalHeader()->setResizeContentsPrecision(200);
    ui->tableRuns->resizeColumnsToContents();
    if (skipped > 0)
        ui->lblExport->setText(QStringLiteral("%1 damaged line(s) of the history skipped").arg(skipped));

    m_exportDialog = new QFileDialog(this, QStringLiteral("Export Run History"), QDir::homePath(),
                                     QStringLiteral("CSV Files (*.csv)"));
    m_exportDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_exportDialog->setDefaultSuffix(QStringLiteral("csv"));
    m_exportDialog->setOption(QFileDialog::DontUseNativeDialog);
    m_exportDialog->selectFile(QStringLiteral("RunHistory.csv"));
    connect(m_exportDialog, &QFileDialog::fileSelected, this, &RunHistoryView::exportTo);
    // Held like a modal dialog, the alarm banner aside.
    connect(ui->btnExportCsv, &QPushButton::clicked, m_exportDialog, [this] {
        DialogShield::hold(m_exportDialog);
        m_exportDialog->show();
    });
}

RunHistoryView::~RunHistoryView()
{
    delete ui;
}

void RunHistoryView::addRecord(const RunRecord &record)
{
    m_model->addRecord(record);
    // A run a minute at the most: sizing the columns again is cheap, and a new recipe name or
    // result is never cut short.
    ui->tableRuns->resizeColumnsToContents();
}

void RunHistoryView::exportTo(const QString &csvPath)
{
    const QString name = QDir::toNativeSeparators(csvPath);
    auto *run = new RunHistoryExport(m_history, csvPath, this);
    connect(run, &RunHistoryExport::finished, this, [this, run, name](int count, const QString &error) {
        const QString text = count < 0 ? QStringLiteral("Run history not exported to %1: %2").arg(name, error)
                                       : QStringLiteral("%1 run(s) exported to %2").arg(count).arg(name);
        if (count < 0)
            Logger::warning(text);
        else
            Logger::info(text);
        ui->lblExport->setText(text);
        ui->btnExportCsv->setEnabled(true);
        run->deleteLater();
        emit exported(count, name, error);
    });
    ui->btnExportCsv->setEnabled(false);
    ui->lblExport->setText(QStringLiteral("Exporting to %1 …").arg(name));
    run->start();
}
