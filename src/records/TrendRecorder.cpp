#include "TrendRecorder.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// However many runs start and end, no more marks than this are kept.
constexpr size_t MaxMarkers = 10000;

qint64 floorTo(qint64 t, qint64 span)
{
    const qint64 r = t % span;
    return r < 0 ? t - r - span : t - r;
}

} // namespace

TrendRecorder::TrendRecorder(QObject *parent)
    : QObject(parent),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void TrendRecorder::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TrendRecorder::setSpans(qint64 recentMs, qint64 bucketMs, qint64 horizonMs)
{
    m_bucketMs = std::max<qint64>(1, bucketMs);
    m_recentMs = std::max<qint64>(0, recentMs);
    m_horizonMs = std::max(m_recentMs, horizonMs);
}

int TrendRecorder::addChannel(const Channel &channel, double initial)
{
    Store store;
    store.info = channel;
    store.held = initial;
    m_channels.push_back(std::move(store));
    const int index = int(m_channels.size()) - 1;
    emit channelAdded(index);
    return index;
}

int TrendRecorder::indexOf(const QString &name) const
{
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (m_channels[i].info.name == name)
            return int(i);
    }
    return -1;
}

void TrendRecorder::setValue(int index, double value)
{
    if (index >= 0 && size_t(index) < m_channels.size())
        m_channels[size_t(index)].held = value;
}

void TrendRecorder::sample()
{
    const qint64 t = m_clock();
    // A clock set back (or a sample within the same millisecond) would break the time order.
    if (t <= m_lastSample)
        return;
    m_lastSample = t;
    const qint64 bucketStart = floorTo(t, m_bucketMs);
    for (Store &store : m_channels) {
        const double v = store.held;
        store.recent.emplace_back(double(t), v);
        if (!std::isnan(v)) {
            if (store.buckets.empty() || store.buckets.back().start != bucketStart) {
                store.buckets.push_back(Bucket{bucketStart, v, v, t, t});
            } else {
                Bucket &b = store.buckets.back();
                if (v < b.min) {
                    b.min = v;
                    b.minAt = t;
                }
                if (v > b.max) {
                    b.max = v;
                    b.maxAt = t;
                }
            }
        }
        dropOld(store, t);
    }
    while (!m_markers.empty() && m_markers.front().time < t - m_horizonMs)
        m_markers.pop_front();
}

void TrendRecorder::dropOld(Store &store, qint64 now) const
{
    const double recentFrom = double(now - m_recentMs);
    while (!store.recent.empty() && (store.recent.front().x() < recentFrom || store.recent.size() > MaxRecentPoints))
        store.recent.pop_front();
    while (!store.buckets.empty() && store.buckets.front().start + m_bucketMs <= now - m_horizonMs)
        store.buckets.pop_front();
}

qint64 TrendRecorder::firstTime() const
{
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Store &store : m_channels) {
        if (!store.buckets.empty())
            first = std::min(first, store.buckets.front().start);
        if (!store.recent.empty())
            first = std::min(first, qint64(store.recent.front().x()));
    }
    return first == std::numeric_limits<qint64>::max() ? -1 : first;
}

QList<QPointF> TrendRecorder::window(int index, qint64 from, qint64 to) const
{
    QList<QPointF> points;
    if (index < 0 || size_t(index) >= m_channels.size() || to < from)
        return points;
    const Store &store = m_channels[size_t(index)];
    const double recentFrom = store.recent.empty() ? std::numeric_limits<double>::infinity() : store.recent.front().x();

    // Older than the samples still kept: the whole buckets before them.
    QPointF before(qQNaN(), qQNaN());
    bool haveBefore = false;
    bool pastEnd = false;
    const auto take = [&](const QPointF &p) {
        if (std::isnan(p.y()) || pastEnd)
            return;
        if (p.x() < from) {
            before = p;
            haveBefore = true;
            return;
        }
        if (haveBefore) {
            points.append(before);
            haveBefore = false;
        }
        points.append(p);
        if (p.x() > to)
            pastEnd = true;   // the one point after the window, so that the line reaches its right edge
    };
    auto b = std::lower_bound(store.buckets.begin(), store.buckets.end(), from - m_bucketMs,
                              [](const Bucket &bucket, qint64 t) { return bucket.start < t; });
    if (b != store.buckets.begin())
        --b;
    for (; b != store.buckets.end() && !pastEnd; ++b) {
        if (double(b->start + m_bucketMs) > recentFrom)
            break;
        const QPointF low(double(b->minAt), b->min), high(double(b->maxAt), b->max);
        if (b->minAt == b->maxAt) {
            take(low);
        } else if (b->minAt < b->maxAt) {
            take(low);
            take(high);
        } else {
            take(high);
            take(low);
        }
    }
    // The samples kept at full resolution.
    auto r = std::lower_bound(store.recent.begin(), store.recent.end(), double(from),
                              [](const QPointF &p, double t) { return p.x() < t; });
    if (r != store.recent.begin())
        --r;
    for (; r != store.recent.end() && !pastEnd; ++r)
        take(*r);
    if (points.isEmpty() && haveBefore)
        points.append(before);   // nothing inside: the last value before holds through the window
    return points;
}

QList<TrendRecorder::Run> TrendRecorder::runs(qint64 from, qint64 to) const
{
    QList<Run> result;
    std::optional<qint64> open;
    const auto add = [&](qint64 start, qint64 end) {
        if (start <= to && (end < 0 || end >= from))
            result.append(Run{start, end});
    };
    for (const Marker &m : m_markers) {
        if (m.start) {
            if (open)
                add(*open, m.time);   // a start without its end: the next start ends it
            open = m.time;
        } else {
            // An end whose start is beyond the horizon began before the oldest point kept.
            add(open ? *open : std::min(m.time, firstTime() < 0 ? m.time : firstTime()), m.time);
            open.reset();
        }
    }
    if (open)
        add(*open, -1);
    return result;
}

void TrendRecorder::addMarker(const Marker &marker)
{
    m_markers.push_back(marker);
    while (m_markers.size() > MaxMarkers)
        m_markers.pop_front();
}

void TrendRecorder::markRunStart()
{
    addMarker(Marker{m_clock(), true, false});
}

void TrendRecorder::markRunEnd(bool completed)
{
    addMarker(Marker{m_clock(), false, completed});
}
