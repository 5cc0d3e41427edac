#include "screens/models/MinuteTimeline.h"

#include "platform/Clock.h"

#include <algorithm>
#include <limits>

namespace tarnwell {

namespace {

constexpr qint64 stepMs = std::chrono::milliseconds(MinuteTimeline::step).count();
// Wake a little after the entry rather than on it, so the clock read at the wake-up is past it.
constexpr qint64 wakeSlackMs = 20;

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

QDateTime MinuteTimeline::entryDate(const QDateTime& anchor) const {
    return entryDate(anchor, clock_.now());
}

void MinuteTimeline::setAnchors(const QList<QDateTime>& anchors) {
    if (anchors == anchors_ && (anchors_.isEmpty() || timer_.isActive()))
        return;
    anchors_ = anchors;
    lastEntries_ = currentEntries();
    arm();
}

std::optional<std::chrono::milliseconds> MinuteTimeline::timeUntilNextEntry() const {
    if (anchors_.isEmpty())
        return std::nullopt;
    const QDateTime now = clock_.now();
    qint64 nearest = std::numeric_limits<qint64>::max();
    for (const QDateTime& anchor : anchors_)
        nearest = std::min(nearest, now.msecsTo(nextEntryDate(anchor, now)));
    return std::chrono::milliseconds(std::max<qint64>(nearest, 0));
}

void MinuteTimeline::refresh() {
    const QList<QDateTime> entries = currentEntries();
    const bool moved = entries != lastEntries_;
    lastEntries_ = entries;
    arm();
    if (moved)
        Q_EMIT entryReached();
}

QList<QDateTime> MinuteTimeline::currentEntries() const {
    QList<QDateTime> entries;
    entries.reserve(anchors_.size());
    const QDateTime now = clock_.now();
    for (const QDateTime& anchor : anchors_)
        entries.append(entryDate(anchor, now));
    return entries;
}

void MinuteTimeline::arm() {
    const auto wait = timeUntilNextEntry();
    if (!wait) {
        timer_.stop();
        return;
    }
    timer_.start(std::chrono::milliseconds(wait->count() + wakeSlackMs));
}

} // namespace tarnwell
