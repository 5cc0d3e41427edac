#include "screens/models/MinuteTimeline.h"

#include "platform/Clock.h"

#include <algorithm>
#include <limits>

namespace tarnwell {

namespace {

constexpr qint64 stepMs = std::chrono::milliseconds(MinuteTimeline::step).count();
// Wake a little after the entry rather than on it, so the clock read at the wake-up is past it.
constexpr qint64 wakeSlackMs = 20;

// Whether two lists hold the same times. Not QList's ==, which hands memcmp the null data of an empty
// list that was never given room.
bool sameTimes(const QList<qint64>& a, const QList<qint64>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

} // namespace

MinuteTimeline::MinuteTimeline(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    timer_.setSingleShot(true);
    // A coarse timer may fire early, before the minute has turned.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MinuteTimeline::refresh);
}

QDateTime MinuteTimeline::entryDate(const QDateTime& anchor, const QDateTime& now) {
    const qint64 elapsed = anchor.msecsTo(now);
    if (elapsed <= 0)
        return anchor;
    return anchor.addMSecs(elapsed / stepMs * stepMs);
}

QDateTime MinuteTimeline::nextEntryDate(const QDateTime& anchor, const QDateTime& now) {
    const qint64 elapsed = anchor.msecsTo(now);
    if (elapsed < 0)
        return anchor;
    return anchor.addMSecs((elapsed / stepMs + 1) * stepMs);
}

qint64 MinuteTimeline::entryTime(qint64 anchor, qint64 now) {
    const qint64 elapsed = now - anchor;
    if (elapsed <= 0)
        return anchor;
    return anchor + elapsed / stepMs * stepMs;
}

qint64 MinuteTimeline::nextEntryTime(qint64 anchor, qint64 now) {
    const qint64 elapsed = now - anchor;
    if (elapsed < 0)
        return anchor;
    return anchor + (elapsed / stepMs + 1) * stepMs;
}

QDateTime MinuteTimeline::entryDate(const QDateTime& anchor) const {
    return entryDate(anchor, clock_.now());
}

void MinuteTimeline::setAnchors(const QList<QDateTime>& anchors) {
    QList<qint64> times;
    times.reserve(anchors.size());
    for (const QDateTime& anchor : anchors)
        times.append(anchor.toMSecsSinceEpoch());
    setAnchorTimes(std::move(times));
}

void MinuteTimeline::setAnchorTimes(QList<qint64> anchors) {
    if (sameTimes(anchors, anchors_) && (anchors_.isEmpty() || timer_.isActive()))
        return;
    anchors_ = std::move(anchors);
    const qint64 now = nowTime();
    lastEntries_ = entriesAt(now);
    armAt(now);
}

std::optional<std::chrono::milliseconds> MinuteTimeline::timeUntilNextEntry() const {
    const std::optional<qint64> wait = timeUntilNextEntryAt(nowTime());
    return wait ? std::optional(std::chrono::milliseconds(*wait)) : std::nullopt;
}

void MinuteTimeline::refresh() {
    const qint64 now = nowTime();
    QList<qint64> entries = entriesAt(now);
    const bool moved = !sameTimes(entries, lastEntries_);
    lastEntries_ = std::move(entries);
    armAt(now);
    if (moved)
        Q_EMIT entryReached();
}

qint64 MinuteTimeline::nowTime() const {
    return clock_.now().toMSecsSinceEpoch();
}

QList<qint64> MinuteTimeline::entriesAt(qint64 now) const {
    QList<qint64> entries;
    entries.reserve(anchors_.size());
    for (const qint64 anchor : anchors_)
        entries.append(entryTime(anchor, now));
    return entries;
}

std::optional<qint64> MinuteTimeline::timeUntilNextEntryAt(qint64 now) const {
    if (anchors_.isEmpty())
        return std::nullopt;
    qint64 nearest = std::numeric_limits<qint64>::max();
    for (const qint64 anchor : anchors_)
        nearest = std::min(nearest, nextEntryTime(anchor, now) - now);
    return std::max<qint64>(nearest, 0);
}

void MinuteTimeline::armAt(qint64 now) {
    const std::optional<qint64> wait = timeUntilNextEntryAt(now);
    if (!wait) {
        timer_.stop();
        return;
    }
    timer_.start(std::chrono::milliseconds(*wait + wakeSlackMs));
}

} // namespace tarnwell
