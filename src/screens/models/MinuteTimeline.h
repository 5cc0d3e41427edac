#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tarnwell {

class Clock;

// The redraw moments of short "how long ago" texts. Each text counts from an anchor (the moment a
// model closed or disappeared) and changes only on whole minutes after it, so it is drawn as of its
// latest entry: the anchor plus a whole number of minutes, the latest not after now.
//
// One timeline serves every text a view shows: the view hands it the anchors on screen, and a single
// timer wakes at the nearest next entry among them. With no anchor the timer is stopped, so a screen
// without such texts never wakes for them. The anchors are kept as milliseconds since the epoch and
// stepped through in whole numbers: a view may hand thousands of them over every sample, and the steps of
// a date cost a conversion each.
class MinuteTimeline : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds step{60};

    explicit MinuteTimeline(const Clock& clock, QObject* parent = nullptr);

    // The entry in force at `now`: `anchor` plus whole minutes, the latest not after `now`; the anchor
    // itself while `now` lies before it.
    static QDateTime entryDate(const QDateTime& anchor, const QDateTime& now);
    // The first entry after `now`.
    static QDateTime nextEntryDate(const QDateTime& anchor, const QDateTime& now);
    // The same in milliseconds since the epoch.
    static qint64 entryTime(qint64 anchor, qint64 now);
    static qint64 nextEntryTime(qint64 anchor, qint64 now);

    // The entry in force now, by the injected clock.
    QDateTime entryDate(const QDateTime& anchor) const;

    // The anchors of the texts on screen. An empty list stops the timer.
    void setAnchors(const QList<QDateTime>& anchors);
    // The same in milliseconds since the epoch.
    void setAnchorTimes(QList<qint64> anchors);
    const QList<qint64>& anchorTimes() const { return anchors_; }

    bool isRunning() const { return timer_.isActive(); }
    // How long until the nearest next entry, by the clock; none without anchors.
    std::optional<std::chrono::milliseconds> timeUntilNextEntry() const;

    // Re-arms the timer for the nearest next entry and reports whether any text's entry moved since the
    // last look. The timer calls it; a test calls it after moving its clock.
    void refresh();

Q_SIGNALS:
    // A text's entry moved on: the view redraws the texts.
    void entryReached();

private:
    qint64 nowTime() const;
    QList<qint64> entriesAt(qint64 now) const;
    std::optional<qint64> timeUntilNextEntryAt(qint64 now) const;
    void armAt(qint64 now);

    const Clock& clock_;
    QList<qint64> anchors_;
    QList<qint64> lastEntries_;
    QTimer timer_;
};

} // namespace tarnwell
