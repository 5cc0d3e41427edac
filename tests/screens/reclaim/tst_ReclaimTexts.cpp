/*
 * Checks the exact English wording, palette roles and symbol names that the reclaim screen's text
 * functions return. Two small builders make candidates with a chosen status, loaded flag and size,
 * and the tests pass these, or plain counts and byte totals, straight to the functions, with no
 * controller, scan or trash involved. Sentences are compared whole, so a change to wording,
 * punctuation or a plural has to be made here as well. Two tests take their cases from a table of
 * rows; the others state theirs inline.
 */
#include "screens/reclaim/ReclaimTexts.h"
#include "ui/SharedTexts.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::reclaimtexts;

namespace {

using S = ReclaimSafetyStatus;

// The static counter gives every candidate its own id for the whole run, so the value depends on
// how many were built earlier and no expectation should name one. There are three reasons so that
// a limit of one or two has something to cut off. A size of nullopt stands for a model whose size
// is unknown.
ReclaimCandidate candidate(S status, bool loaded = false, std::optional<quint64> size = 1'024) {
    static int next = 0;
    ReclaimCandidate result;
    result.id = QString::number(++next);
    result.model.id = result.id;
    result.model.isLoaded = loaded;
    result.model.diskSize = size;
    result.confidence.status = status;
    result.confidence.reasons = {QStringLiteral("First."), QStringLiteral("Second."), QStringLiteral("Third.")};
    return result;
}

// Keeps the order of the statuses; each candidate is unloaded and has the default 1'024 bytes.
QList<ReclaimCandidate> candidates(std::initializer_list<S> statuses) {
    QList<ReclaimCandidate> list;
    for (const S status : statuses)
        list.append(candidate(status));
    return list;
}

} // namespace

// QtTest runs each private slot as a test of its own, except that a slot with the suffix _data
// fills the table for the slot of the same name, which then runs once per row.
class ReclaimTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The mixed rows fix which status picks the sentence: Protected is reported over Safe, Review
    // over Safe and over Unknown, and Unknown over Safe.
    void confidenceSummary_data() {
        QTest::addColumn<QList<ReclaimCandidate>>("selected");
        QTest::addColumn<std::optional<QString>>("sentence");
        // With nothing to warn about, the result is no value at all rather than an empty sentence;
        // an all-Safe selection is treated the same way.
        QTest::newRow("nothing") << QList<ReclaimCandidate>() << std::optional<QString>();
        QTest::newRow("all safe") << candidates({S::safe, S::safe}) << std::optional<QString>();
        QTest::newRow("one protected") << candidates({S::protected_})
                                       << std::optional<QString>(QStringLiteral(
                                              "1 selected model is marked Protected. Unselect them or review carefully "
                                              "before moving to the Trash."));
        // Just the protected models are counted: five are selected and the sentence says 2.
        QTest::newRow("two protected, three safe")
            << candidates({S::protected_, S::safe, S::protected_, S::safe, S::safe})
            << std::optional<QString>(QStringLiteral("2 selected models are marked Protected. Unselect them or review "
                                                     "carefully before moving to the Trash."));
        // Safe models in the selection change the Review wording: the sentence then gives both
        // counts, here 1 and 2.
        QTest::newRow("review beside safe")
            << candidates({S::safe, S::review, S::safe})
            << std::optional<QString>(
                   QStringLiteral("1 selected for Review alongside 2 marked Safe. Check each row before confirming."));
        QTest::newRow("three review")
            << candidates({S::review, S::review, S::review})
            << std::optional<QString>(
                   QStringLiteral("3 selected models need Review \u2014 loaded, shared, or near the unused threshold."));
        // The unknown model is neither counted nor mentioned, so two selected models still read as
        // "1 selected model needs".
        QTest::newRow("review and unknown, no safe")
            << candidates({S::review, S::unknown})
            << std::optional<QString>(
                   QStringLiteral("1 selected model needs Review \u2014 loaded, shared, or near the unused threshold."));
        QTest::newRow("unknown beside safe")
            << candidates({S::unknown, S::safe, S::unknown})
            << std::optional<QString>(QStringLiteral(
                   "2 selected with Unknown confidence. Tarnwell needs more observation before calling them safe."));
        // When every selected model is Unknown, the sentence carries no count, unlike the row
        // above where a Safe one is among them.
        QTest::newRow("only unknown")
            << candidates({S::unknown, S::unknown, S::unknown})
            << std::optional<QString>(QStringLiteral("Confidence is still pending for these models. You can preview "
                                                     "everything and move to the Trash manually when ready."));
    }
    void confidenceSummary() {
        QFETCH(QList<ReclaimCandidate>, selected);
        QFETCH(std::optional<QString>, sentence);
        QCOMPARE(reclaimConfidenceSummary(selected), sentence);
    }

    void sheetTexts() {
        QCOMPARE(sheetTitle(1), QStringLiteral("Move 1 model to the Trash?"));
        QCOMPARE(sheetTitle(2), QStringLiteral("Move 2 models to the Trash?"));
        QCOMPARE(loadedWarning(candidates({S::safe})), std::optional<QString>());
        // Counts the loaded candidates, not the whole selection: two of the three are loaded.
        // Without a loaded one there is no warning.
        QCOMPARE(loadedWarning({candidate(S::review, true), candidate(S::safe), candidate(S::review, true)}),
                 std::optional<QString>(QStringLiteral(
                     "2 of these are loaded in memory right now. Quitting or unloading them first is safer.")));
        QCOMPARE(freedText(0), QStringLiteral("0 will be freed"));
        // An unknown size is shown as 0 in the text3 role, not as a blank.
        ReclaimCandidate line = candidate(S::safe, false, std::nullopt);
        QCOMPARE(sizeText(line.model), QStringLiteral("0"));
        QVERIFY(sizeRole(line.model) == &Palette::text3);
        QCOMPARE(pathText(line.model), QStringLiteral("Path unknown"));
        line.ownerAppName = QString();
        QCOMPARE(ownerLine(line), QStringLiteral("No owning app identified"));
        line.ownerAppName = QStringLiteral("Jan");
        QCOMPARE(ownerLine(line), QStringLiteral("Used by Jan"));
        // An owner alone gives no such line; it comes from the dependent app names.
        QCOMPARE(alsoUsedLine(line), std::optional<QString>());
        // The owner is not filtered out of the dependents: Jan owns the model and is still listed
        // in the second line.
        line.confidence.dependentAppNames = {QStringLiteral("Jan"), QStringLiteral("Ollama")};
        QCOMPARE(alsoUsedLine(line), std::optional<QString>(QStringLiteral("Also used by Jan, Ollama")));
    }

    void badgeAndReasons() {
        const BadgeStyle protectedStyle = badgeStyle(S::protected_);
        QCOMPARE(protectedStyle.label, QStringLiteral("Protected"));
        // The roles are pointers to Palette members, so this checks which colour is picked and not
        // its value, which a theme may change.
        QVERIFY(protectedStyle.text == &Palette::danger && protectedStyle.fill == &Palette::dangerDot);
        QCOMPARE(protectedStyle.fillOpacity, 0.16);
        const BadgeStyle unknownStyle = badgeStyle(S::unknown);
        // Text and fill share one role here, so the badge relies on the fill's opacity to stand
        // apart from its label.
        QVERIFY(unknownStyle.text == &Palette::text3 && unknownStyle.fill == &Palette::text3);
        QCOMPARE(unknownStyle.fillOpacity, 0.12);
        QCOMPARE(badgeStyle(S::safe).label, QStringLiteral("Safe"));
        QCOMPARE(badgeStyle(S::review).label, QStringLiteral("Review"));

        // The status is left at its default, which the labels below expect to read as Safe.
        ReclaimConfidence rating;
        rating.reasons = {ReclaimConfidence::pastThresholdReason};
        // With true as the second argument the label stands alone, even though a reason is
        // present; with false the reasons follow it.
        QCOMPARE(badgeAccessibleLabel(rating, true), QStringLiteral("Safe"));
        QCOMPARE(badgeAccessibleLabel(rating, false),
                 QStringLiteral("Safe. Not loaded; last use is older than your unused threshold."));
        // Without reasons the accessible label falls back to a placeholder, while reasonsText
        // stays empty.
        rating.reasons.clear();
        QCOMPARE(badgeAccessibleLabel(rating, false), QStringLiteral("Safe. No detail yet"));
        QCOMPARE(reasonsText(rating, 2), QString());
        const ReclaimCandidate three = candidate(S::review);
        // The second argument limits how many reasons are joined, taken from the front, so the
        // third never appears here.
        QCOMPARE(reasonsText(three.confidence, 1), QStringLiteral("First."));
        QCOMPARE(reasonsText(three.confidence, 2), QStringLiteral("First. \u00b7 Second."));
    }

    void rowsAndGroups() {
        ReclaimGroup group{ReclaimGroupKind::neverRun, {}, 90};
        QCOMPARE(groupSummary(group), QStringLiteral("0 models \u00b7 0"));
        group.candidates = {candidate(S::safe, false, 1'024)};
        QCOMPARE(groupSummary(group), QStringLiteral("1 model \u00b7 1 KB"));
        // A model of unknown size raises the count but adds nothing to the bytes: 1'024 plus
        // nothing stays 1 KB.
        group.candidates.append(candidate(S::safe, false, std::nullopt));
        QCOMPARE(groupSummary(group), QStringLiteral("2 models \u00b7 1 KB"));
        // When both flags are set, the first one decides the fill; with neither set there is no
        // fill, hence the optional.
        QVERIFY(*rowFill(true, true) == &Palette::selection);
        QVERIFY(*rowFill(false, true) == &Palette::tint);
        QVERIFY(!rowFill(false, false));
    }

    void footerTexts() {
        // Zero takes the plural, as in "0 models"; the singular is for exactly one.
        QCOMPARE(selectionSummary(0, 0), QStringLiteral("0 models selected \u00b7 frees 0"));
        QCOMPARE(selectionSummary(1, 2'048), QStringLiteral("1 model selected \u00b7 frees 2 KB"));
        QCOMPARE(moveTitle(1), QStringLiteral("Move 1 model to Trash"));
        QCOMPARE(moveTitle(0), QStringLiteral("Move 0 models to Trash"));
        QCOMPARE(toggleAllTitle(true), QStringLiteral("Deselect all"));
        QCOMPARE(toggleAllTitle(false), QStringLiteral("Select all"));
        TrashOutcome outcome;
        // An outcome that moved nothing but has no failures still gets the checkmark. A single
        // failure is enough to switch both symbol and role.
        QCOMPARE(outcomeSymbol(outcome), QStringLiteral("checkmark.circle"));
        QVERIFY(outcomeRole(outcome) == &Palette::text2);
        outcome.failures.append({QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("no")});
        QCOMPARE(outcomeSymbol(outcome), QStringLiteral("info.circle"));
        QVERIFY(outcomeRole(outcome) == &Palette::text3);
    }

    void heroAndCards() {
        QCOMPARE(acrossText(1, 2'048), QStringLiteral("Across 1 model, from 2 KB of models on this computer."));
        QCOMPARE(acrossText(2, 0), QStringLiteral("Across 2 models, from 0 of models on this computer."));
        QCOMPARE(heroBytes(0), QStringLiteral("0"));
        QCOMPARE(heroSafeText(0), std::optional<QString>());
        QCOMPARE(heroSafeText(1), std::optional<QString>(
                                      QStringLiteral("1 model marked Safe based on Tarnwell's observation window.")));
        QCOMPARE(heroSafeText(3), std::optional<QString>(
                                      QStringLiteral("3 models marked Safe based on Tarnwell's observation window.")));
        ReclaimGroup group{ReclaimGroupKind::duplicates, candidates({S::review}), 90};
        QCOMPARE(cardCountText(group), QStringLiteral("1 model"));
        QCOMPARE(cardSafeText(group), std::optional<QString>());
        group.candidates = candidates({S::safe, S::review, S::safe, S::unknown, S::unknown});
        QCOMPARE(cardCountText(group), QStringLiteral("5 models"));
        QCOMPARE(cardSafeText(group), std::optional<QString>(QStringLiteral("2 marked Safe")));
        // Counts are added group by group without matching ids: the same group twice gives 2 + 2 =
        // 4.
        QCOMPARE(safeCount(QList<ReclaimGroup>{group, group}), 4);
        QCOMPARE(cardTitle(ReclaimGroupKind::staleUnused), QStringLiteral("Not recently"));
        QCOMPARE(cardSymbol(ReclaimGroupKind::duplicates), QStringLiteral("square.on.square"));
        QCOMPARE(sectionTitle(ReclaimGroupKind::neverRun), QStringLiteral("Not observed in use"));
    }

    // The line on the models of other users' stores, which the hero's figures leave out.
    void otherUsersLine_data() {
        // Two numbers steer the grammar separately: the model count sets noun, verb and pronoun,
        // while the owner count chooses "another user" or "other users".
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("owners");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << 0 << 0ull << QString();
        // The size comes from formatMemoryBytes, so this row fixes the sentence around it and not
        // how such a size is rounded.
        QTest::newRow("one model") << 1 << 1 << 801'400'000ull
                                   << QStringLiteral(
                                          "1 model (%1) belongs to another user, so Tarnwell won\u2019t "
                                          "move it to the Trash.")
                                          .arg(formatMemoryBytes(801'400'000));
        QTest::newRow("three of one user")
            << 3 << 1 << 801'400'000ull
            << QStringLiteral(
                   "3 models (%1) belong to another user, so Tarnwell won\u2019t move them to the Trash.")
                   .arg(formatMemoryBytes(801'400'000));
        QTest::newRow("two users") << 2 << 2 << 2'048ull
                                   << QStringLiteral(
                                          "2 models (2 KB) belong to other users, so Tarnwell won\u2019t "
                                          "move them to the Trash.");
        // With zero bytes the parenthesis is dropped altogether instead of showing a size of 0.
        QTest::newRow("sizes unknown")
            << 1 << 1 << 0ull
            << QStringLiteral(
                   "1 model belongs to another user, so Tarnwell won\u2019t move it to the Trash.");
    }
    void otherUsersLine() {
        QFETCH(int, count);
        QFETCH(int, owners);
        QFETCH(quint64, bytes);
        QFETCH(QString, line);
        // The braces fill count, owners and bytes in that order. A missing line becomes an empty
        // string, which lets the column be a plain QString.
        QCOMPARE(otherUsersText({count, owners, bytes}).value_or(QString()), line);
    }
};

// The guiless main creates a core application, so the test needs no display. The .moc include
// after it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ReclaimTextsTest)
#include "tst_ReclaimTexts.moc"
