#include "screens/models/ModelsTableCells.h"

#include "screens/models/ModelTexts.h"
#include "ui/SharedTexts.h"

namespace tarnwell {

namespace {

ModelsTableCells::Cell ownerCell(const ModelRow& row) {
    const DetectedModel& model = row.model;
    if (row.ownerAppName)
        return {*row.ownerAppName, &Palette::text, QFont::Medium};
    if (model.ownerGuess) {
        const OwnerGuess& guess = *model.ownerGuess;
        return {guess.bundleID ? QStringLiteral("Likely ") + guess.name : guess.name, &Palette::text3};
    }
    return {QStringLiteral("\u2014"), &Palette::text3};
}

ModelsTableCells::Cell stateCell(const ModelRow& row) {
    if (row.model.isLoaded)
        return {QStringLiteral("Loaded"), &Palette::text};
    if (row.isOnDisk())
        return {QStringLiteral("On disk"), &Palette::text2};
    return {QStringLiteral("\u2014"), &Palette::text2};
}

} // namespace

ModelsTableCells ModelsTableCells::make(const ModelRow& row, const QDateTime& now) {
    ModelsTableCells cells = makeUntimed(row);
    const DetectedModel& model = row.model;
    cells.lastObserved = {lastObservedText(model.lastUsed, now),
                          model.lastUsed ? &Palette::text2 : &Palette::text3};
    return cells;
}

ModelsTableCells ModelsTableCells::makeUntimed(const ModelRow& row) {
    const DetectedModel& model = row.model;
    ModelsTableCells cells;
    static_cast<LoadedStateLook&>(cells) = LoadedStateLook::of(model.isLoaded);
    cells.name = model.name;
    if (model.quantization && !model.quantization->isEmpty())
        cells.quantization = model.quantization;
    cells.owner = ownerCell(row);
    cells.runtime = {displayName(model.runtime), &Palette::text2};
    // The colour follows whether a count is known, not its text: a count of 0 reads "—" in text2.
    cells.params = {formatParameterCount(model.parameterCount),
                    model.parameterCount ? &Palette::text2 : &Palette::text3};
    cells.size = {formatMemoryBytes(model.diskSize), model.diskSize ? &Palette::text : &Palette::text3};
    cells.state = stateCell(row);
    return cells;
}

ModelsTableCells::UntimedBasis ModelsTableCells::UntimedBasis::of(const ModelRow& row) {
    const DetectedModel& model = row.model;
    return {model.isLoaded,         model.runtime, model.diskSize,     model.parameterCount, model.diskPath.has_value(),
            model.name,             model.quantization, row.ownerAppName, model.ownerGuess};
}

bool ModelsTableCells::UntimedBasis::alike(const ModelRow& row) const {
    const DetectedModel& model = row.model;
    // The plain values first, then the texts.
    return isLoaded == model.isLoaded && runtime == model.runtime && diskSize == model.diskSize &&
           parameterCount == model.parameterCount && hasDiskPath == model.diskPath.has_value() &&
           name == model.name && quantization == model.quantization && ownerAppName == row.ownerAppName &&
           ownerGuess == model.ownerGuess;
}

QString RecentlyClosedTagText::text(const QDateTime& closedAt, const QDateTime& entryDate) {
    return QStringLiteral("Closed ") + shortAgoText(closedAt, entryDate);
}

} // namespace tarnwell
