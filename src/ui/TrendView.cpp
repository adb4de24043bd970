#include "TrendView.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

using G = TrendRecorder::Group;

namespace {

QColor lineColour(const TrendRecorder::Channel &channel)
{
    static const QColor gas[] = {QColor(0x1f77b4), QColor(0xff7f0e), QColor(0x2ca02c),
                                 QColor(0x9467bd), QColor(0x8c564b), QColor(0xe377c2)};
    switch (channel.group) {
    case G::Power:
        return channel.line == 0 ? QColor(0xd62728) : QColor(0x7f7f7f);
    case G::Flow:
        return gas[std::clamp(channel.line - 1, 0, 5)];
    case G::Temperature:
        break;
    }
    return QColor(0xbcbd22).darker(130);
}

QFont smallFont(int points)
{
    QFont font;
    font.setPointSize(points);
    return font;
}

} // namespace

TrendView::TrendView(TrendRecorder *recorder, QWidget *parent)
    : QWidget(parent),
      m_recorder(recorder),
      m_scroll(new QScrollBar(Qt::Horizontal, this)),
      m_clock(new QTimer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_panes = {makePane(QStringLiteral("W")), makePane(QStringLiteral("slpm")), makePane(QStringLiteral("°C"))};
    for (const Pane &p : std::as_const(m_panes))
        layout->addWidget(p.view, 1);
    pane(G::Temperature).chart->legend()->hide();
    layout->addWidget(m_scroll);
    m_scroll->setRange(0, 0);
    m_scroll->setToolTip(QStringLiteral("Back over the recorded history; at the right end the trends follow live"));
    connect(m_scroll, &QScrollBar::valueChanged, this, &TrendView::scrolled);

    for (int i = 0; i < recorder->channelCount(); ++i)
        addSeries(i);
    connect(recorder, &TrendRecorder::channelAdded, this, &TrendView::addSeries);

    m_clock->setInterval(RefreshMs);
    connect(m_clock, &QTimer::timeout, this, &TrendView::refresh);
}

TrendView::~TrendView()
{
    // The run band's edges are not the area series' own: they go once the chart (and the band
    // that draws from them) has gone with its view.
    for (Pane &p : m_panes) {
        delete p.view;
        delete p.runTop;
        delete p.runBottom;
    }
}

TrendView::Pane TrendView::makePane(const QString &unit)
{
    Pane p;
    p.chart = new QChart;
    p.chart->setMargins(QMargins(2, 0, 2, 0));
    p.chart->setBackgroundRoundness(0);
    p.chart->layout()->setContentsMargins(0, 0, 0, 0);
    QLegend *legend = p.chart->legend();
    legend->setAlignment(Qt::AlignTop);
    legend->setFont(smallFont(7));
    legend->setMarkerShape(QLegend::MarkerShapeFromSeries);
    legend->layout()->setContentsMargins(0, 0, 0, 0);

    p.time = new QDateTimeAxis;
    p.time->setFormat(QStringLiteral("HH:mm:ss"));
    p.time->setTickCount(6);
    p.time->setLabelsFont(smallFont(7));
    p.values = new QValueAxis;
    p.values->setLabelsFont(smallFont(7));
    p.values->setLabelFormat(QStringLiteral("%g"));
    // The unit as the axis title: a label format is taken as Latin-1 text.
    p.values->setTitleText(unit);
    p.values->setTitleFont(smallFont(7));
    p.values->setTickCount(3);
    p.band = new QValueAxis;
    p.band->setRange(0, 1);
    p.band->setVisible(false);
    p.chart->addAxis(p.time, Qt::AlignBottom);
    p.chart->addAxis(p.values, Qt::AlignLeft);
    p.chart->addAxis(p.band, Qt::AlignRight);

    // The scan runs: a band from each start to its end, behind the values.
    p.runTop = new QLineSeries;
    p.runBottom = new QLineSeries;
    p.runs = new QAreaSeries(p.runTop, p.runBottom);
    p.runs->setName(QStringLiteral("Run"));
    p.runs->setColor(QColor(0x1f, 0x77, 0xb4, 40));
    p.runs->setBorderColor(QColor(0x1f, 0x77, 0xb4, 140));
    p.chart->addSeries(p.runs);
    p.runs->attachAxis(p.time);
    p.runs->attachAxis(p.band);
    for (QLegendMarker *marker : legend->markers(p.runs))
        marker->setVisible(false);

    p.view = new QChartView(p.chart, this);
    p.view->setRenderHint(QPainter::Antialiasing, false);
    p.view->setMinimumHeight(60);
    return p;
}

TrendView::Pane &TrendView::pane(G group)
{
    return m_panes[int(group)];
}

const TrendView::Pane &TrendView::pane(G group) const
{
    return m_panes[int(group)];
}

QChart *TrendView::chart(G group) const
{
    return pane(group).chart;
}

QAreaSeries *TrendView::runBand(G group) const
{
    return pane(group).runs;
}

QLineSeries *TrendView::series(const QString &channelName) const
{
    return m_series.value(m_recorder->indexOf(channelName));
}

void TrendView::setSpan(qint64 ms)
{
    m_spanMs = std::max<qint64>(1000, ms);
    if (isVisible())
        refresh();
}

void TrendView::addSeries(int index)
{
    const TrendRecorder::Channel &channel = m_recorder->channel(index);
    Pane &p = pane(channel.group);
    auto *series = new QLineSeries;
    series->setName(channel.name);
    QPen pen(lineColour(channel));
    pen.setWidthF(1.5);
    if (channel.setpoint)
        pen.setStyle(Qt::DashLine);
    series->setPen(pen);
    p.chart->addSeries(series);
    series->attachAxis(p.time);
    series->attachAxis(p.values);
    // A gas line's setpoint has its line's colour: its name in the legend adds nothing.
    if (channel.setpoint && channel.group == G::Flow) {
        for (QLegendMarker *marker : p.chart->legend()->markers(series))
            marker->setVisible(false);
    }
    p.channels.append(index);
    m_series.insert(index, series);
}

void TrendView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    m_clock->start();
}

void TrendView::hideEvent(QHideEvent *event)
{
    m_clock->stop();
    QWidget::hideEvent(event);
}

void TrendView::scrolled(int value)
{
    if (value >= m_scroll->maximum()) {
        m_live = true;
    } else {
        m_live = false;
        const qint64 first = m_recorder->firstTime();
        m_viewEnd = (first < 0 ? m_recorder->now() : first) + m_spanMs + qint64(value) * 1000;
    }
    refresh();
}

void TrendView::refresh()
{
    ++m_refreshes;
    const qint64 last = m_recorder->lastTime() < 0 ? m_recorder->now() : m_recorder->lastTime();
    const qint64 first = m_recorder->firstTime() < 0 ? last : m_recorder->firstTime();
    // The scroll bar counts seconds from the oldest window to the newest.
    if (m_live || m_viewEnd >= last)
        m_live = true;
    // Following live, the charts are fitted to the run under way or just ended; scrolled back,
    // they keep their span.
    const auto fitted = m_live ? runSpan(first, last) : std::nullopt;
    m_fitted = fitted.has_value();
    const qint64 span = fitted.value_or(m_spanMs);
    m_shownSpanMs = span;
    const int maximum = int(std::max<qint64>(0, (last - first - span + 999) / 1000));
    m_viewEnd = m_live ? last : std::clamp(m_viewEnd, std::min(first + m_spanMs, last), last);
    {
        const QSignalBlocker blocker(m_scroll);
        m_scroll->setRange(0, maximum);
        m_scroll->setPageStep(int(span / 1000));
        m_scroll->setSingleStep(std::max(1, int(span / 10000)));
        m_scroll->setValue(m_live ? maximum : int(std::min<qint64>(maximum - 1, (m_viewEnd - first - m_spanMs) / 1000)));
    }
    const qint64 from = m_viewEnd - span;
    const qint64 to = m_viewEnd;
    for (Pane &p : m_panes) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (int index : std::as_const(p.channels)) {
            const QList<QPointF> points = m_recorder->window(index, from, to);
            for (const QPointF &pt : points) {
                if (pt.x() >= double(from) && pt.x() <= double(to)) {
                    low = std::min(low, pt.y());
                    high = std::max(high, pt.y());
                }
            }
            m_series.value(index)->replace(points);
        }
        p.time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
        if (!std::isfinite(low)) {
            low = 0;
            high = 1;
        }
        // Powers and flows from zero; the temperature around its values.
        if (&p != &pane(G::Temperature))
            low = std::min(low, 0.0);
        if (high - low < 1) {
            const double mid = (high + low) / 2;
            low = &p == &pane(G::Temperature) ? mid - 0.5 : low;
            high = low + 1;
        }
        p.values->setRange(low, high + (high - low) * 0.05);
        p.values->applyNiceNumbers();
        drawRuns(p, from, to);
    }
}

std::optional<qint64> TrendView::runSpan(qint64 first, qint64 last) const
{
    const QList<TrendRecorder::Run> runs = m_recorder->runs(std::min(first, last), last);
    if (runs.isEmpty())
        return std::nullopt;
    const TrendRecorder::Run &run = runs.last();
    const qint64 fit = std::max(MinimumSpanMs, last - (run.start - RunLeadMs));
    // A run under way is shown whole, however long; one that has ended, until it would take more
    // than the usual span.
    if (run.end >= 0 && fit > m_spanMs)
        return std::nullopt;
    return fit;
}

void TrendView::drawRuns(Pane &p, qint64 from, qint64 to)
{
    QList<QPointF> top;
    for (const TrendRecorder::Run &run : m_recorder->runs(from, to)) {
        const double start = double(std::max(run.start, from));
        const double end = double(run.end < 0 ? to : std::min(run.end, to));
        top << QPointF(start, 0) << QPointF(start, 1) << QPointF(end, 1) << QPointF(end, 0);
    }
    p.runTop->replace(top);
    p.runBottom->replace(top.isEmpty() ? QList<QPointF>() : QList<QPointF>{QPointF(double(from), 0), QPointF(double(to), 0)});
}
