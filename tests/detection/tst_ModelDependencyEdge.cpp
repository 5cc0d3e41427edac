/*
 * Checks how a detected model is tied to the applications around it: which one owns it, which
 * others may use it, how sure that is, and the texts shown for it. Two small builders make the
 * models and applications, a table pairs them with expected results, and one test body passes each
 * row through ModelDependencyEdge::make and compares the fields and both notes. Two further tests
 * work without make: one on an edge filled in by hand and on composeExplanation, the other on the
 * text and JSON forms of the confidence.
 */
#include "detection/ModelDependencyEdge.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

using OptionalText = std::optional<QString>;

// The id keeps its "ollama/" prefix whatever runtime is passed, so rows with another runtime show
// that the runtime field decides, not the id.
DetectedModel model(std::optional<QString> owner, Runtime runtime = Runtime::ollama) {
    DetectedModel result;
    result.id = QStringLiteral("ollama/llama3:8b");
    result.name = QStringLiteral("llama3:8b");
    result.runtime = runtime;
    result.ownerBundleID = std::move(owner);
    return result;
}

DetectedApp app(const QString& name, std::optional<QString> bundleID, bool proxy = false, bool running = true,
                QStringList modelIDs = {}) {
    DetectedApp result;
    // Must run before the move below, which may leave bundleID with an empty string. An
    // application without an identifier gets its name as id, while result.bundleID stays absent.
    result.id = bundleID.value_or(name);
    result.bundleID = std::move(bundleID);
    result.name = name;
    // Fixed for every application built here, so a model of another runtime matches none of them
    // by runtime.
    result.runtimeKinds = {Runtime::ollama};
    result.isProxy = proxy;
    result.isRunning = running;
    result.modelIDs = std::move(modelIDs);
    return result;
}

const QString ollamaID = QStringLiteral("com.electron.ollama");
const QString raycastID = QStringLiteral("com.raycast.macos");

} // namespace

// Qt Test carries column values in its meta-type system, which has to know these types. The macro
// specialises a Qt template and so stands outside any namespace.
Q_DECLARE_METATYPE(DetectedModel)
Q_DECLARE_METATYPE(QList<DetectedApp>)
Q_DECLARE_METATYPE(AttributionConfidence)
Q_DECLARE_METATYPE(OptionalText)

class ModelDependencyEdgeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with edges() by name and runs that once per row. Values are streamed in
    // the order of the columns and must have exactly the column's type, hence the
    // OptionalText(...) around plain strings.
    void edges_data() {
        QTest::addColumn<DetectedModel>("model");
        QTest::addColumn<QList<DetectedApp>>("apps");
        QTest::addColumn<OptionalText>("ownerName");
        QTest::addColumn<QStringList>("dependents");
        QTest::addColumn<AttributionConfidence>("confidence");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<OptionalText>("linkedNote");
        QTest::addColumn<OptionalText>("sharingNote");

        const DetectedApp ollama = app(QStringLiteral("Ollama"), ollamaID);
        const DetectedApp raycast = app(QStringLiteral("Raycast"), raycastID, true);

        // Raycast stands first in the list, so the owner has to be found by identifier, not by
        // position. One dependent is enough to lower the confidence to likely, even with the owner
        // known.
        QTest::newRow("owner with a running proxy")
            << model(ollamaID) << QList<DetectedApp>{raycast, ollama}
            << OptionalText(QStringLiteral("Ollama")) << QStringList{QStringLiteral("Raycast")}
            << AttributionConfidence::likely
            << QStringLiteral("Ollama owns this Ollama model; Raycast may also use it.")
            << OptionalText(QStringLiteral("Also linked to Raycast."))
            << OptionalText(QStringLiteral("Also usable by Raycast via Ollama."));
        // A stopped proxy is no dependent. With nobody sharing, the explanation becomes a chain:
        // the first "Ollama" is the owning application, the second the runtime.
        QTest::newRow("owner, proxy not running")
            << model(ollamaID)
            << QList<DetectedApp>{app(QStringLiteral("Raycast"), raycastID, true, false), ollama}
            << OptionalText(QStringLiteral("Ollama")) << QStringList{} << AttributionConfidence::verified
            << QStringLiteral("Ollama \u2192 Ollama \u2192 llama3:8b") << OptionalText() << OptionalText();
        // Raycast runs but serves only the ollama runtime, so it drops out for an MLX model. The
        // owner is still found, since its identifier matches whatever its runtimes are.
        QTest::newRow("proxy of another runtime")
            << model(ollamaID, Runtime::mlx) << QList<DetectedApp>{raycast, ollama}
            << OptionalText(QStringLiteral("Ollama")) << QStringList{} << AttributionConfidence::verified
            << QStringLiteral("Ollama \u2192 MLX \u2192 llama3:8b") << OptionalText() << OptionalText();
        // Each of the two extra entries would qualify alone, one as a running proxy and one by
        // listing the model's id, but both carry the owner's identifier.
        QTest::newRow("same identifier as the owner is never a dependent")
            << model(ollamaID)
            << QList<DetectedApp>{ollama, app(QStringLiteral("Ollama Proxy"), ollamaID, true),
                                  app(QStringLiteral("Ollama Lister"), ollamaID, false, true,
                                      {QStringLiteral("ollama/llama3:8b")})}
            << OptionalText(QStringLiteral("Ollama")) << QStringList{} << AttributionConfidence::verified
            << QStringLiteral("Ollama \u2192 Ollama \u2192 llama3:8b") << OptionalText() << OptionalText();
        // Four candidates leave two names. The two Zeds differ in identifier but merge by name;
        // Msty neither runs nor is a proxy, yet counts because it lists the model's id; the
        // foreign "Ollama" is dropped for bearing the owner's name. Msty then sorts before Zed.
        QTest::newRow("dependents once each, sorted")
            << model(ollamaID)
            << QList<DetectedApp>{app(QStringLiteral("Zed"), QStringLiteral("z.one"), true),
                                  app(QStringLiteral("Msty"), QStringLiteral("com.msty.app"), false, false,
                                      {QStringLiteral("ollama/llama3:8b")}),
                                  app(QStringLiteral("Zed"), QStringLiteral("z.two"), true),
                                  app(QStringLiteral("Ollama"), QStringLiteral("other.ollama"), true), ollama}
            << OptionalText(QStringLiteral("Ollama"))
            << QStringList{QStringLiteral("Msty"), QStringLiteral("Zed")} << AttributionConfidence::likely
            << QStringLiteral("Ollama owns this Ollama model; Msty, Zed may also use it.")
            << OptionalText(QStringLiteral("Also linked to Msty, Zed."))
            << OptionalText(QStringLiteral("Also usable by Msty, Zed via Ollama."));
        // A running application of the same runtime is neither owner nor dependent merely for
        // that. The sharing note is present although nothing is shared: here it carries the
        // warning about the unclear owner.
        QTest::newRow("no owner, nobody else")
            << model(std::nullopt)
            << QList<DetectedApp>{ollama, app(QStringLiteral("Raycast"), raycastID, true, false)}
            << OptionalText() << QStringList{} << AttributionConfidence::unknown
            << QStringLiteral("Ollama model llama3:8b \u2014 owning app unknown.") << OptionalText()
            << OptionalText(QStringLiteral("Owning app is unclear \u2014 review before removing."));
        // The confidence follows the model's recorded identifier, so it stays verified when no
        // application supplies a name. The chain merely loses its owner part, and "Ollama" is the
        // runtime here.
        QTest::newRow("owner not among the applications")
            << model(QStringLiteral("com.example.gone")) << QList<DetectedApp>{ollama} << OptionalText()
            << QStringList{} << AttributionConfidence::verified << QStringLiteral("Ollama \u2192 llama3:8b")
            << OptionalText() << OptionalText();
        // With no owner the sentence starts from the dependents, and "via Ollama" can only name
        // the runtime.
        QTest::newRow("no owner, a running proxy")
            << model(std::nullopt) << QList<DetectedApp>{raycast} << OptionalText()
            << QStringList{QStringLiteral("Raycast")} << AttributionConfidence::likely
            << QStringLiteral("Raycast can use this Ollama model (shared runtime).")
            << OptionalText(QStringLiteral("Also linked to Raycast."))
            << OptionalText(QStringLiteral("Also usable by Raycast via Ollama."));
        // An absent identifier never matches: an application without one is not the owner of a model
        // without one; it is a dependent when it lists or proxies the model.
        QTest::newRow("no owner, an application without identifier")
            << model(std::nullopt)
            << QList<DetectedApp>{app(QStringLiteral("Loose"), std::nullopt),
                                  app(QStringLiteral("Helper"), std::nullopt, true)}
            << OptionalText() << QStringList{QStringLiteral("Helper")} << AttributionConfidence::likely
            << QStringLiteral("Helper can use this Ollama model (shared runtime).")
            << OptionalText(QStringLiteral("Also linked to Helper."))
            << OptionalText(QStringLiteral("Also usable by Helper via Ollama."));
    }
    void edges() {
        QFETCH(DetectedModel, model);
        QFETCH(QList<DetectedApp>, apps);
        QFETCH(OptionalText, ownerName);
        QFETCH(QStringList, dependents);
        QFETCH(AttributionConfidence, confidence);
        QFETCH(QString, explanation);
        QFETCH(OptionalText, linkedNote);
        QFETCH(OptionalText, sharingNote);

        const ModelDependencyEdge edge = ModelDependencyEdge::make(model, apps);
        QCOMPARE(edge.modelID, model.id);
        QCOMPARE(edge.runtime, model.runtime);
        QCOMPARE(edge.ownerBundleID, model.ownerBundleID);
        QCOMPARE(edge.ownerAppName, ownerName);
        QCOMPARE(edge.dependentAppNames, dependents);
        // No column of its own: sharing must hold exactly when there are dependents.
        QCOMPARE(edge.isShared, !dependents.isEmpty());
        QCOMPARE(edge.confidence, confidence);
        QCOMPARE(edge.explanation, explanation);
        QCOMPARE(edge.linkedAppsNote(), linkedNote);
        QCOMPARE(edge.sharingNote(), sharingNote);
    }

    // Sets the shared flag without any names, a combination the table's rows don't produce. The
    // sharing note then falls back to general wording, while the linked note needs names and stays
    // absent.
    void sharedWithoutNamesAndExplanationFallbacks() {
        ModelDependencyEdge edge;
        edge.runtime = Runtime::lmStudio;
        edge.isShared = true;
        edge.confidence = AttributionConfidence::likely;
        QCOMPARE(edge.sharingNote(),
                 OptionalText(QStringLiteral("Several apps may share this LM Studio model.")));
        QCOMPARE(edge.linkedAppsNote(), OptionalText());

        const DetectedModel lm = model(std::nullopt, Runtime::lmStudio);
        // Likely confidence alone doesn't bring the "can use" sentence; without dependents the
        // text falls back to the runtime and model chain.
        QCOMPARE(ModelDependencyEdge::composeExplanation(lm, std::nullopt, {}, AttributionConfidence::likely),
                 QStringLiteral("LM Studio \u2192 llama3:8b"));
    }

    void confidenceStoredValues() {
        QCOMPARE(storedValue(AttributionConfidence::likely), QStringLiteral("likely"));
        QCOMPARE(attributionConfidenceFromStoredValue(QStringLiteral("verified")),
                 AttributionConfidence::verified);
        // Matching is case-sensitive, and an unknown spelling gives no value instead of a default.
        QCOMPARE(attributionConfidenceFromStoredValue(QStringLiteral("Verified")), std::nullopt);
        QCOMPARE(attributionConfidenceFromJson(toJson(AttributionConfidence::unknown)),
                 AttributionConfidence::unknown);
        QCOMPARE(attributionConfidenceFromJson(QJsonValue(1)), std::nullopt);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ModelDependencyEdgeTest)
#include "tst_ModelDependencyEdge.moc"
