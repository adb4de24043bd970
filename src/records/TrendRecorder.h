#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

// The recent history of the process values, for the trend view. Each channel holds its last
// value; sample() takes every channel's value at once, stamped by the clock (milliseconds, the
// epoch's by default; a test or a benchmark gives its own). Memory stays bounded however long the
// program runs: every sample is kept for the recent span, older ones only as the least and the
// greatest value of each bucket, and buckets older than the horizon are dropped. Each sample costs
// the same, however much has been recorded.
class TrendRecorder : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    enum class Group { Power, Flow, Temperature };

    struct Channel
    {
        QString name;
        Group group = Group::Power;
        bool setpoint = false;   // a setpoint (drawn dashed), or a measured value
        int line = 0;            // channels of a group sharing a line share a colour
    };

    struct Marker
    {
        qint64 time = 0;
        bool start = true;       // a run's start, or its end
        bool completed = false;  // for an end: the run completed
    };

    // A run from its start to its end; an open run has no end yet (end < 0).
    struct Run
    {
        qint64 start = 0;
        qint64 end = -1;
    };

    struct Bucket
    {
        qint64 start = 0;
        double min = 0;
        double max = 0;
        qint64 minAt = 0;        // when the least and the greatest value were sampled
        qint64 maxAt = 0;
    };

    static constexpr qint64 DefaultRecentMs = 20 * 60 * 1000;
    static constexpr qint64 DefaultBucketMs = 10 * 1000;
    static constexpr qint64 DefaultHorizonMs = 12 * 60 * 60 * 1000;
    // However fast samples come, no more than this many are kept at full resolution per channel.
    static constexpr int MaxRecentPoints = 20000;

    explicit TrendRecorder(QObject *parent = nullptr);

    void setClock(Clock clock);
    qint64 now() const { return m_clock(); }
    void setSpans(qint64 recentMs, qint64 bucketMs, qint64 horizonMs);
    qint64 recentMs() const { return m_recentMs; }
    qint64 bucketMs() const { return m_bucketMs; }
    qint64 horizonMs() const { return m_horizonMs; }

    // A new channel, holding `initial` until set; its index.
    int addChannel(const Channel &channel, double initial = 0);
    int channelCount() const { return int(m_channels.size()); }
    const Channel &channel(int index) const { return m_channels[size_t(index)].info; }
    int indexOf(const QString &name) const;
    double heldValue(int index) const { return m_channels[size_t(index)].held; }

    // Points kept: at full resolution, and in buckets (two points each), for one channel.
    int recentCount(int index) const { return int(m_channels[size_t(index)].recent.size()); }
    int bucketCount(int index) const { return int(m_channels[size_t(index)].buckets.size()); }
    const std::deque<Bucket> &buckets(int index) const { return m_channels[size_t(index)].buckets; }

    // The time of the oldest point kept (of any channel), and of the newest sample; -1 when none.
    qint64 firstTime() const;
    qint64 lastTime() const { return m_lastSample; }

    // One channel's points from `from` to `to` (x: ms on the clock): every sample where they are
    // still kept, each older bucket as its least and greatest value where they were sampled, and the
    // points just outside, so that the line reaches both edges. NaN values are left out.
    QList<QPointF> window(int index, qint64 from, qint64 to) const;

    const std::deque<Marker> &markers() const { return m_markers; }
    // The runs that overlap from..to, an open one last.
    QList<Run> runs(qint64 from, qint64 to) const;

public slots:
    void setValue(int index, double value);
    void sample();
    void markRunStart();
    void markRunEnd(bool completed);

signals:
    void channelAdded(int index);

private:
    struct Store
    {
        Channel info;
        double held = 0;
        std::deque<QPointF> recent;
        std::deque<Bucket> buckets;
    };
    void addMarker(const Marker &marker);
    void dropOld(Store &store, qint64 now) const;

    Clock m_clock;
    qint64 m_recentMs = DefaultRecentMs;
    qint64 m_bucketMs = DefaultBucketMs;
    qint64 m_horizonMs = DefaultHorizonMs;
    std::vector<Store> m_channels;
    std::deque<Marker> m_markers;
    qint64 m_lastSample = -1;
};
