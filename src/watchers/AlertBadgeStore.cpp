#include "watchers/AlertBadgeStore.h"

namespace tarnwell {

AlertBadgeStore::AlertBadgeStore(QObject* parent) : QObject(parent) {}

AlertBadgeStore& AlertBadgeStore::shared() {
    static AlertBadgeStore store;
    return store;
}

void AlertBadgeStore::setAttentionCount(qint64 count) {
    if (count == attentionCount_)
        return;
    attentionCount_ = count;
    Q_EMIT attentionCountChanged(count);
}

void AlertBadgeStore::recordAlert() {
    setAttentionCount(attentionCount_ + 1);
}

void AlertBadgeStore::recordGuardAlert(const MemoryGuardAssessment& assessment) {
    setAttentionCount(attentionCount_ + 1);
    updateGuardState(assessment.state);
}

void AlertBadgeStore::updateGuardState(MemoryGuardState state) {
    if (state == guardState_)
        return;
    guardState_ = state;
    Q_EMIT guardStateChanged(state);
}

void AlertBadgeStore::clear() {
    setAttentionCount(0);
    updateGuardState(MemoryGuardState::watching);
}

} // namespace tarnwell
