#include "screens/kit/DuplicateKey.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace tarnwell {

namespace {

// The name part of the key: what follows the last "/" cluster, cut before the first ":" cluster after
// it. A separator only counts when it is a whole grapheme cluster: "/" with a combining mark on it is
// part of a character, not a separator.
QString baseName(const QString& name) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    qsizetype end = name.size();
    qsizetype from = 0;
    qsizetype to = clusters.toNextBoundary();
    bool sawColon = false;
    while (to != -1) {
        const QStringView cluster = QStringView(name).mid(from, to - from);
        if (cluster == u"/") {
            start = to;
            sawColon = false;
        } else if (!sawColon && cluster == u":") {
            end = from;
            sawColon = true;
        }
        from = to;
        to = clusters.toNextBoundary();
    }
    if (!sawColon)
        end = name.size();
    return name.mid(start, end - start);
}

} // namespace

QString duplicateKey(const DetectedModel& model) {
    QString key = baseName(model.name).trimmed().toLower();
    key += u'#';
    key += model.parameterCount ? QString::number(*model.parameterCount) : QStringLiteral("?");
    // One composed form, so that two spellings of one accented name meet under one key.
    return key.normalized(QString::NormalizationForm_C);
}

QList<QList<DetectedModel>> duplicateGroups(const QList<DetectedModel>& models) {
    QHash<QString, QList<DetectedModel>> membersByKey;
    QStringList firstSeen;
    for (const DetectedModel& model : models) {
        const QString key = duplicateKey(model);
        auto members = membersByKey.find(key);
        if (members == membersByKey.end()) {
            firstSeen.append(key);
            members = membersByKey.insert(key, {});
        }
        members->append(model);
    }
    QList<QList<DetectedModel>> groups;
    for (const QString& key : std::as_const(firstSeen)) {
        const QList<DetectedModel>& members = membersByKey[key];
        if (members.size() >= 2)
            groups.append(members);
    }
    return groups;
}

QList<DetectedModel> duplicateModels(const QList<DetectedModel>& models) {
    QList<DetectedModel> flat;
    for (const QList<DetectedModel>& group : duplicateGroups(models))
        flat.append(group);
    return flat;
}

} // namespace tarnwell
