#include "AlarmListView.h"

#include "AlarmTableModel.h"
#include "TouchSize.h"
#include "records/AlarmLog.h"
#include "ui_AlarmListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTabWidget>

#include <algorithm>

AlarmListView::AlarmListView(AlarmLog *log, QWidget *parent)
    : QWidget(parent), ui(new Ui::AlarmListView), m_log(log), m_model(new AlarmTableModel(log, this))
{
    ui->setupUi(this);
    ui->tableAlarms->setModel(m_model);
    QHeaderView *header = ui->tableAlarms->horizontalHeader();
    // Widths set once: sizing to the contents would measure every row on every new entry.
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88 88:88:88")) + 16;
    for (int column : {AlarmTableModel::Time, AlarmTableModel::Cleared, AlarmTableModel::AcknowledgedAt})
        header->resizeSection(column, timeWidth);
    header->resizeSection(AlarmTableModel::Priority, fontMetrics().horizontalAdvance(QStringLiteral("Priority")) + 24);
    header->resizeSection(AlarmTableModel::State, fontMetrics().horizontalAdvance(QStringLiteral("Cleared, unacknowledged")) + 16);
    header->resizeSection(AlarmTableModel::AcknowledgedBy, fontMetrics().horizontalAdvance(QStringLiteral("Acknowledged by")) + 16);
    header->setSectionResizeMode(AlarmTableModel::Text, QHeaderView::Stretch);
    // An alarm is chosen with a touch on its row (then Acknowledge): each row is a touch target,
    // tall enough for a text of two lines.
    ui->tableAlarms->verticalHeader()->setDefaultSectionSize(TouchSize::side());
    ui->tableAlarms->setWordWrap(true);
    connect(ui->btnAcknowledge, &QPushButton::clicked, this, &AlarmListView::acknowledgeSelected);
    connect(ui->btnAcknowledgeAll, &QPushButton::clicked, this, &AlarmListView::acknowledgeAll);
    connect(ui->tableAlarms, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { acknowledgeRow(index.row()); });
    connect(log, &AlarmLog::awaitingChanged, this, &AlarmListView::showAwaiting);
    showAwaiting(log->awaitingAcknowledgement());
}

AlarmListView::~AlarmListView()
{
    delete ui;
}

QString AlarmListView::title(int awaiting)
{
    return awaiting > 0 ? QStringLiteral("Alarms (%1)").arg(awaiting) : QStringLiteral("Alarms");
}

void AlarmListView::placeIn(QTabWidget *tabs)
{
    tabs->addTab(this, title(m_log ? m_log->awaitingAcknowledgement() : 0));
    connect(this, &AlarmListView::titleChanged, tabs,
            [this, tabs](const QString &text) { tabs->setTabText(tabs->indexOf(this), text); });
}

void AlarmListView::acknowledgeRow(int row)
{
    const int index = m_model->entryIndex(row);
    if (index >= 0 && m_log)
        m_log->acknowledge(index, m_userLevel);
}

void AlarmListView::acknowledgeSelected()
{
    QList<int> rows;
    for (const QModelIndex &index : ui->tableAlarms->selectionModel()->selectedRows())
        rows << index.row();
    // Oldest first, as they happened.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        acknowledgeRow(row);
}

void AlarmListView::acknowledgeAll()
{
    if (m_log)
        m_log->acknowledgeAll(m_userLevel);
}

void AlarmListView::showAwaiting(int awaiting)
{
    ui->lblAlarmSummary->setText(awaiting > 0 ? QStringLiteral("%1 awaiting acknowledgement").arg(awaiting) : QString());
    emit titleChanged(title(awaiting));
}
