#pragma once

#include "monitoring/ModelLifecycleTracker.h"

#include <QWidget>

class QAbstractScrollArea;

namespace tarnwell {

class Clock;
class RecentlyRemovedList;

// The strip under the Models table that lists the models that disappeared in the last half hour:
// a hairline, a header with the count and a note, and a scrolling list at most `maxListHeight` tall
// whose rows say how long ago each model was removed, redrawn on the minute after each removal.
class RecentlyRemovedSection : public QWidget {
    Q_OBJECT

public:
    RecentlyRemovedSection(const Clock& clock, int maxListHeight, QWidget* parent = nullptr);

    void setModels(const QList<ModelLifecycleTracker::RemovedModel>& models);
    const QList<ModelLifecycleTracker::RemovedModel>& models() const;
    QAbstractScrollArea* list() const;
    bool isTimelineRunning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maxListHeight_;
    RecentlyRemovedList* list_;
};

} // namespace tarnwell
