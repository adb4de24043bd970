#pragma once

#include "records/TrendRecorder.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QAreaSeries;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QScrollBar;
class QTimer;
class QValueAxis;

// Trends of the process values from a recorder: RF power, gas flows (measured solid, setpoint
// dashed, one colour per line) and head temperature, three small charts over one time axis.
// The last ten minutes are shown, following the newest samples; the scroll bar goes back over all
// that is recorded and returns to following at its right end. Scan runs are shaded. While a run
// goes on, and after it as long as it fits the ten minutes, the charts following live begin
// shortly before the run's start: a short run fills the width, not a sliver of it.
// The charts are redrawn from a timer, once a second and only while the view is shown, with the
// points of the window they show: a poll cycle never waits for them.
class TrendView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 DefaultSpanMs = 10 * 60 * 1000;
    static constexpr int RefreshMs = 1000;
    // Shown before the start of the run the charts are fitted to, and the least span they show.
    static constexpr qint64 RunLeadMs = 10 * 1000;
    static constexpr qint64 MinimumSpanMs = 60 * 1000;

    explicit TrendView(TrendRecorder *recorder, QWidget *parent = nullptr);
    ~TrendView() override;

    void setSpan(qint64 ms);
    qint64 span() const { return m_spanMs; }
    // The span drawn at the last redraw, and whether it was fitted to a run.
    qint64 shownSpan() const { return m_shownSpanMs; }
    bool fittedToRun() const { return m_fitted; }
    // Following the newest samples, or held at a time scrolled back to.
    bool isLive() const { return m_live; }
    // The time at the right edge of the charts (ms on the recorder's clock).
    qint64 viewEnd() const { return m_viewEnd; }
    QScrollBar *scrollBar() const { return m_scroll; }
    QTimer *refreshTimer() const { return m_clock; }
    QChart *chart(TrendRecorder::Group group) const;
    QLineSeries *series(const QString &channelName) const;
    QAreaSeries *runBand(TrendRecorder::Group group) const;
    // Times the charts were redrawn.
    int refreshCount() const { return m_refreshes; }

public slots:
    // Redraws the charts now.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Pane
    {
        QChart *chart = nullptr;
        QChartView *view = nullptr;
        QDateTimeAxis *time = nullptr;
        QValueAxis *values = nullptr;
        QValueAxis *band = nullptr;
        QAreaSeries *runs = nullptr;
        QLineSeries *runTop = nullptr;
        QLineSeries *runBottom = nullptr;
        QList<int> channels;
    };
    Pane &pane(TrendRecorder::Group group);
    const Pane &pane(TrendRecorder::Group group) const;
    Pane makePane(const QString &unit);
    void addSeries(int index);
    void scrolled(int value);
    void drawRuns(Pane &p, qint64 from, qint64 to);
    // The span that shows the latest run from shortly before its start up to `last`, if the
    // charts are to be fitted to it.
    std::optional<qint64> runSpan(qint64 first, qint64 last) const;

    TrendRecorder *m_recorder;
    QList<Pane> m_panes;
    QHash<int, QLineSeries *> m_series;
    QScrollBar *m_scroll;
    QTimer *m_clock;
    qint64 m_spanMs = DefaultSpanMs;
    qint64 m_shownSpanMs = DefaultSpanMs;
    bool m_fitted = false;
    qint64 m_viewEnd = 0;
    bool m_live = true;
    int m_refreshes = 0;
};
