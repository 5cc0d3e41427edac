#include "screens/models/ModelsSort.h"

#include "monitoring/TextOrder.h"

#include <QCollator>

#include <algorithm>
#include <vector>

namespace tarnwell {

QString rawValue(ModelsSort sort) {
    switch (sort) {
    case ModelsSort::size:
        return QStringLiteral("size");
    case ModelsSort::lastRun:
        return QStringLiteral("lastRun");
    case ModelsSort::app:
        return QStringLiteral("app");
    }
    return {};
}

std::optional<ModelsSort> modelsSortFromRawValue(QStringView raw) {
    for (ModelsSort sort : allModelsSorts) {
        if (rawValue(sort) == raw)
            return sort;
    }
    return std::nullopt;
}

QString menuLabel(ModelsSort sort) {
    switch (sort) {
    case ModelsSort::size:
        return QStringLiteral("Size");
    case ModelsSort::lastRun:
        return QStringLiteral("Last observed");
    case ModelsSort::app:
        return QStringLiteral("App");
    }
    return {};
}

QString analyticsValue(ModelsSort sort) {
    switch (sort) {
    case ModelsSort::size:
        return QStringLiteral("size");
    case ModelsSort::lastRun:
        return QStringLiteral("last_run");
    case ModelsSort::app:
        return QStringLiteral("app");
    }
    return {};
}

namespace {

// A model with the keys its order compares, worked out once instead of in every comparison. It points at
// the model: the list is put in order without moving a model, and copied once at the end.
struct SortEntry {
    const DetectedModel* model;
    QString composedID;
};

bool idLess(const SortEntry& a, const SortEntry& b) {
    return codePointLess(a.composedID, b.composedID);
}

bool sizeLess(const SortEntry& a, const SortEntry& b) {
    const quint64 left = a.model->diskSize.value_or(0);
    const quint64 right = b.model->diskSize.value_or(0);
    if (left != right)
        return left > right;
    return idLess(a, b);
}

bool lastRunLess(const SortEntry& a, const SortEntry& b) {
    const auto& left = a.model->lastUsed;
    const auto& right = b.model->lastUsed;
    if (left && right && *left != *right)
        return *left > *right;
    if (left.has_value() != right.has_value())
        return left.has_value();
    return idLess(a, b);
}

} // namespace

QList<DetectedModel> sortModels(ModelsSort sort, QList<DetectedModel> models, const OwnerNames& ownerNames) {
    if (models.size() < 2)
        return models;
    std::vector<SortEntry> entries;
    entries.reserve(size_t(models.size()));
    for (const DetectedModel& model : std::as_const(models))
        entries.push_back(SortEntry{&model, model.id.normalized(QString::NormalizationForm_C)});

    switch (sort) {
    case ModelsSort::size:
        std::stable_sort(entries.begin(), entries.end(), sizeLess);
        break;
    case ModelsSort::lastRun:
        std::stable_sort(entries.begin(), entries.end(), lastRunLess);
        break;
    case ModelsSort::app: {
        QCollator collator; // the user's locale
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
            const std::optional<QString> left = ModelRow::ownerName(*a.model, ownerNames);
            const std::optional<QString> right = ModelRow::ownerName(*b.model, ownerNames);
            // Models without a named owner follow every named one.
            if (left.has_value() != right.has_value())
                return left.has_value();
            if (left) {
                const int owners = collator.compare(*left, *right);
                if (owners != 0)
                    return owners < 0;
            }
            const int names = collator.compare(a.model->name, b.model->name);
            if (names != 0)
                return names < 0;
            return idLess(a, b);
        });
        break;
    }
    }

    QList<DetectedModel> sorted;
    sorted.reserve(models.size());
    for (const SortEntry& entry : entries)
        sorted.append(*entry.model);
    return sorted;
}

} // namespace tarnwell
