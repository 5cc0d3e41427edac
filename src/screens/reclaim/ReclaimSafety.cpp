/*
 * Rates how safe it is to move one model on disk to the Trash and supplies the fixed texts that
 * name the groups and ratings. evaluate() starts from the lowest severity and lets each rule raise
 * it through combined(), gathering reasons as it goes, unless one of three early checks settles
 * the rating with a single reason. The switches turn enum values into text, symbols or an
 * analytics level. Nothing here keeps state, so a rating depends only on the arguments passed in.
 */
#include "screens/reclaim/ReclaimSafety.h"

#include "detection/LastUsedStore.h"
#include "ui/SharedTexts.h"

namespace tarnwell {

namespace {

// Gives the ranking that combined() compares, kept apart from the enum because unknown is declared
// last yet ranks below protected_. The switch has no default, so compilers can warn when a new
// enumerator lacks a rank; a value outside the enum falls through to 3, the most severe.
int severity(ReclaimSafetyStatus status) {
    switch (status) {
    case ReclaimSafetyStatus::safe:
        return 0;
    case ReclaimSafetyStatus::review:
        return 1;
    case ReclaimSafetyStatus::unknown:
        return 2;
    case ReclaimSafetyStatus::protected_:
        return 3;
    }
    return 3;
}

} // namespace

// ReclaimGroup::id() returns this string, so it must stay distinct for each kind.
QString rawValue(ReclaimGroupKind kind) {
    switch (kind) {
    case ReclaimGroupKind::neverRun:
        return QStringLiteral("neverRun");
    case ReclaimGroupKind::staleUnused:
        return QStringLiteral("staleUnused");
    case ReclaimGroupKind::duplicates:
        return QStringLiteral("duplicates");
    }
    return {};
}

QString sectionTitle(ReclaimGroupKind kind) {
    switch (kind) {
    case ReclaimGroupKind::neverRun:
        return QStringLiteral("Not observed in use");
    case ReclaimGroupKind::staleUnused:
        return QStringLiteral("Observed before, not recently");
    case ReclaimGroupKind::duplicates:
        return QStringLiteral("The same model twice");
    }
    return {};
}

QString cardTitle(ReclaimGroupKind kind) {
    switch (kind) {
    case ReclaimGroupKind::neverRun:
        return QStringLiteral("Not observed");
    case ReclaimGroupKind::staleUnused:
        return QStringLiteral("Not recently");
    case ReclaimGroupKind::duplicates:
        return QStringLiteral("Duplicates");
    }
    return {};
}

QString cardSymbol(ReclaimGroupKind kind) {
    switch (kind) {
    case ReclaimGroupKind::neverRun:
        return QStringLiteral("moon.zzz");
    case ReclaimGroupKind::staleUnused:
        return QStringLiteral("clock.badge.xmark");
    case ReclaimGroupKind::duplicates:
        return QStringLiteral("square.on.square");
    }
    return {};
}

QString rawValue(ReclaimSafetyStatus status) {
    switch (status) {
    case ReclaimSafetyStatus::safe:
        return QStringLiteral("safe");
    case ReclaimSafetyStatus::review:
        return QStringLiteral("review");
    case ReclaimSafetyStatus::protected_:
        return QStringLiteral("protected");
    case ReclaimSafetyStatus::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// On equal severity `a` is returned, which is the same value. For example, unknown (2) with
// protected_ (3) gives protected_, whichever comes first.
ReclaimSafetyStatus combined(ReclaimSafetyStatus a, ReclaimSafetyStatus b) {
    return severity(b) > severity(a) ? b : a;
}

// Protected and unknown both become low, so the result can't tell them apart.
AnalyticsConfidence analyticsConfidence(ReclaimSafetyStatus status) {
    switch (status) {
    case ReclaimSafetyStatus::safe:
        return AnalyticsConfidence::high;
    case ReclaimSafetyStatus::review:
        return AnalyticsConfidence::medium;
    case ReclaimSafetyStatus::protected_:
    case ReclaimSafetyStatus::unknown:
        return AnalyticsConfidence::low;
    }
    return AnalyticsConfidence::low;
}

QString rawValue(DuplicateCertainty certainty) {
    switch (certainty) {
    case DuplicateCertainty::none:
        return QStringLiteral("none");
    case DuplicateCertainty::nameSimilar:
        return QStringLiteral("nameSimilar");
    case DuplicateCertainty::exactUnknown:
        return QStringLiteral("exactUnknown");
    }
    return {};
}

// The order of the rules decides the order of the reasons, and the first one matters most because
// it is what a row shows. The final status doesn't depend on the order of the raises, since they
// only go upwards.
ReclaimConfidence ReclaimConfidence::evaluate(const DetectedModel& model, ReclaimGroupKind kind,
                                              const QList<DetectedApp>& apps, std::optional<int> observationDays,
                                              const QSet<QString>& protectedIDs,
                                              const std::optional<ModelDependencyEdge>& givenEdge,
                                              const QDateTime& now, const ReclaimStoreFacts& facts) {
    // `apps` is read only when no edge was handed in.
    const ModelDependencyEdge edge = givenEdge ? *givenEdge : ModelDependencyEdge::make(model, apps);
    ReclaimConfidence rating;
    // Filled in before the early returns, so a protected or pathless model still carries its
    // dependents, duplicate certainty and window.
    rating.dependentAppNames = edge.dependentAppNames;
    rating.isSharedModel = edge.isShared;
    rating.duplicateCertainty =
        kind == ReclaimGroupKind::duplicates ? DuplicateCertainty::nameSimilar : DuplicateCertainty::none;
    rating.observationDays = observationDays;

    // The user's own mark is tested first, so its reason wins when the model also lies in another
    // user's store or has no path.
    if (protectedIDs.contains(model.id)) {
        rating.status = ReclaimSafetyStatus::protected_;
        rating.reasons = {protectedReason};
        return rating;
    }
    // Another user's files are listed but never offered: they are not this user's to remove.
    if (facts.otherUsersStoreReason) {
        rating.status = ReclaimSafetyStatus::protected_;
        rating.reasons = {*facts.otherUsersStoreReason};
        return rating;
    }
    if (!model.diskPath) {
        rating.status = ReclaimSafetyStatus::unknown;
        rating.reasons = {noPathReason};
        return rating;
    }

    ReclaimSafetyStatus status = ReclaimSafetyStatus::safe;
    QStringList reasons;
    // Set with the reason that already says the owner is unclear, so "no owner" is not said twice.
    bool ownerAlreadyQuestioned = false;
    const auto raise = [&](ReclaimSafetyStatus to) { status = combined(status, to); };

    // First, as the one reason a row shows: moving this model alone frees nothing.
    if (facts.isAnotherNameOfAListedFile || facts.sharesWeightsWithAnotherModel) {
        raise(ReclaimSafetyStatus::review);
        // When both facts hold, the hard-link reason is the one given.
        reasons.append(facts.isAnotherNameOfAListedFile ? anotherNameReason : sharedWeightsReason);
    }
    if (model.isLoaded) {
        raise(ReclaimSafetyStatus::review);
        reasons.append(loadedReason);
    }
    // A shared model skips the unclear-owner check, even if its edge has unknown confidence. Its
    // status rises whether or not there is a note to show.
    if (edge.isShared) {
        raise(ReclaimSafetyStatus::review);
        if (const std::optional<QString> note = edge.sharingNote())
            reasons.append(*note);
    } else if (edge.confidence == AttributionConfidence::unknown) {
        raise(ReclaimSafetyStatus::unknown);
        reasons.append(ownerUnclearReason);
        ownerAlreadyQuestioned = true;
    }

    switch (kind) {
    case ReclaimGroupKind::duplicates:
        raise(ReclaimSafetyStatus::review);
        reasons.append(nameSimilarReason);
        break;
    case ReclaimGroupKind::staleUnused:
        // Without a last-used date no dated reason is added; the threshold reason below can still
        // apply.
        if (model.lastUsed)
            reasons.append(QStringLiteral("Last observed loaded ") + relativeDateText(*model.lastUsed, now) +
                           QLatin1Char('.'));
        break;
    case ReclaimGroupKind::neverRun:
        if (!observationDays) {
            reasons.append(notObservedReason);
            raise(ReclaimSafetyStatus::review);
            reasons.append(shortWindowReason);
        } else {
            reasons.append(notObservedInUsePhrase(*observationDays));
            // Up to 6 days counts as short. From 7 to 13 days this rule neither raises the status
            // nor adds a reason, and from 14 the solid-window reason becomes possible. At 10 days,
            // an otherwise safe model stays safe with only the observed-days phrase.
            if (*observationDays <= 6) {
                raise(ReclaimSafetyStatus::review);
                reasons.append(shortWindowReason);
            }
        }
        break;
    }

    // A guessed app with a bundle id is named even if the owner was already called unclear, as it
    // adds something new. A guess without one counts as no owner.
    if (!model.ownerBundleID && !edge.ownerAppName && !edge.isShared) {
        raise(ReclaimSafetyStatus::unknown);
        if (model.ownerGuess && model.ownerGuess->bundleID) {
            reasons.append(QStringLiteral("Likely used by ") + model.ownerGuess->name +
                           QStringLiteral(" \u2014 removing it may break that app."));
        } else if (!ownerAlreadyQuestioned) {
            reasons.append(noOwnerReason);
        }
    }

    // Runs after every raise, so the reassuring reason appears only on a rating that stayed safe.
    // It is prepended to become the one a row shows. Duplicates never get here as safe, having
    // been raised to review above.
    if (status == ReclaimSafetyStatus::safe && !model.isLoaded) {
        if (kind == ReclaimGroupKind::neverRun && observationDays && *observationDays >= 14)
            reasons.prepend(solidWindowReason);
        else if (kind == ReclaimGroupKind::staleUnused)
            reasons.prepend(pastThresholdReason);
    }

    // Keeps the reasons from ever being empty. A shared, unloaded staleUnused model with no
    // sharing note and no last-used date can arrive here at review with nothing said, and leaves
    // as unknown.
    if (reasons.isEmpty()) {
        reasons.append(limitedEvidenceReason);
        raise(ReclaimSafetyStatus::unknown);
    }
    rating.status = status;
    rating.reasons = reasons;
    return rating;
}

} // namespace tarnwell
