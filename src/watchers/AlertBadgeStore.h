#pragma once

#include "watchers/MemoryGuard.h"

#include <QObject>

namespace tarnwell {

// How the watchers reach the menu-bar attention state.
class AlertBadgeUpdating {
public:
    virtual ~AlertBadgeUpdating() = default;
    virtual void recordAlert() = 0;
    virtual void recordGuardAlert(const MemoryGuardAssessment& assessment) = 0;
    virtual void updateGuardState(MemoryGuardState state) = 0;
};

// The attention state of the menu-bar item: how many alerts the user has not looked at yet, and how the
// memory guard rates the machine now. Never persisted. Lives on the main thread.
class AlertBadgeStore : public QObject, public AlertBadgeUpdating {
    Q_OBJECT
    Q_PROPERTY(qint64 attentionCount READ attentionCount NOTIFY attentionCountChanged)
    Q_PROPERTY(tarnwell::MemoryGuardState guardState READ guardState NOTIFY guardStateChanged)

public:
    explicit AlertBadgeStore(QObject* parent = nullptr);

    // The one store of the running application, made on first use.
    static AlertBadgeStore& shared();

    qint64 attentionCount() const { return attentionCount_; }
    MemoryGuardState guardState() const { return guardState_; }

    void recordAlert() override;
    void recordGuardAlert(const MemoryGuardAssessment& assessment) override;
    void updateGuardState(MemoryGuardState state) override;
    // The popover came on screen: everything has been seen.
    void clear();

Q_SIGNALS:
    void attentionCountChanged(qint64 count);
    void guardStateChanged(tarnwell::MemoryGuardState state);

private:
    void setAttentionCount(qint64 count);

    qint64 attentionCount_ = 0;
    MemoryGuardState guardState_ = MemoryGuardState::watching;
};

} // namespace tarnwell
