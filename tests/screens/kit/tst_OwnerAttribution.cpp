#include "screens/kit/OwnerAttribution.h"

#include <QDir>
#include <QUrlQuery>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;

namespace {

DetectedModel model(Runtime runtime = Runtime::ollama) {
    DetectedModel result;
    result.id = QStringLiteral("ollama/llama3:8b");
    result.name = QStringLiteral("llama3:8b");
    result.runtime = runtime;
    result.format = ModelFormat::gguf;
    return result;
}

} // namespace

class OwnerAttributionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ownerCases() {
        DetectedModel guessed = model();
        guessed.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.example.writer"),
                                        QStringLiteral("Writer")};
        using Style = OwnerAttribution::LineStyle;
        // A known owner wins over a guess.
        const OwnerAttribution owned = OwnerAttribution::of(QStringLiteral("Jan"), guessed);
        QCOMPARE(owned.lines,
                 (QList<OwnerAttribution::Line>{
                     {Style::owner, QStringLiteral("Likely Jan")},
                     {Style::note, QStringLiteral("Ownership is inferred from the runtime, so it may be approximate.")}}));
        QCOMPARE(owned.supportButtonTitle, std::nullopt);

        const OwnerAttribution asked = OwnerAttribution::of(std::nullopt, guessed);
        QCOMPARE(asked.lines,
                 (QList<OwnerAttribution::Line>{
                     {Style::guess, QStringLiteral("Likely Writer")},
                     {Style::note, QStringLiteral("Best guess: the file is in a folder named after this app.")},
                     {Style::note, QStringLiteral("Tarnwell has no built-in support for this app yet.")}}));
        QCOMPARE(asked.supportButtonTitle, QStringLiteral("Ask us to support Writer\u2026"));
        QCOMPARE(asked.supportGuess, guessed.ownerGuess);

        guessed.ownerGuess = OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("Hugging Face")};
        const OwnerAttribution shared = OwnerAttribution::of(std::nullopt, guessed);
        QCOMPARE(shared.lines,
                 (QList<OwnerAttribution::Line>{
                     {Style::guess, QStringLiteral("Hugging Face")},
                     {Style::note, QStringLiteral("Many apps and tools use this folder, so Tarnwell can\u2019t tell "
                                                  "which one downloaded this model.")}}));
        QCOMPARE(shared.supportButtonTitle, std::nullopt);

        QCOMPARE(OwnerAttribution::of(std::nullopt, model()).lines,
                 (QList<OwnerAttribution::Line>{{Style::nobody, QStringLiteral("No owning app identified")}}));
    }

    void clueSentences() {
        QCOMPARE(ownerClueSentence(OwnerGuess::Source::runningProcess),
                 QStringLiteral("Best guess: this app holds the model in memory."));
        QCOMPARE(ownerClueSentence(OwnerGuess::Source::appContainer),
                 QStringLiteral("Best guess: the file is inside this app\u2019s own storage."));
    }

    void homeRelative_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << u"/home/ada/models/x.gguf"_s << u"~/models/x.gguf"_s;
        QTest::newRow("dot segments") << u"/home/ada/a/../models/./x.gguf"_s << u"~/models/x.gguf"_s;
        QTest::newRow("the home itself") << u"/home/ada"_s << u"/home/ada"_s;
        QTest::newRow("sibling sharing the prefix") << u"/home/adam/x.gguf"_s << u"/home/adam/x.gguf"_s;
        QTest::newRow("elsewhere") << u"/opt/models/x.gguf"_s << u"/opt/models/x.gguf"_s;
    }
    void homeRelative() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(homeRelativePath(path, QStringLiteral("/home/ada/")), expected);
    }

    // Without a known home nothing is shortened, whatever the working folder is.
    void homeRelativeWithoutHome() {
        const QString working = QDir::currentPath();
        QCOMPARE(homeRelativePath(working + QStringLiteral("/models/a.gguf"), QString()),
                 working + QStringLiteral("/models/a.gguf"));
    }

    void supportRequest() {
        const OwnerGuess guess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.example.writer"),
                               QStringLiteral("Writer")};
        DetectedModel bare = model(Runtime::llamaCpp);
        bare.name = QStringLiteral("tiny");
        const QString seven = supportRequestBody(guess, bare, QStringLiteral("/home/ada"));
        QCOMPARE(seven.split(QLatin1Char('\n')),
                 (QStringList{u"Please add support for Writer in Tarnwell."_s, u""_s, u"App ID: com.example.writer"_s,
                              u"Clue: app_support_folder"_s, u"Model: tiny"_s, u"Runtime: llama.cpp"_s, u"Format: gguf"_s}));

        DetectedModel placed = bare;
        placed.diskSize = 1'610'612'736;
        placed.diskPath = QStringLiteral("/home/ada/.local/share/Writer/tiny.gguf");
        const QStringList nine = supportRequestBody(guess, placed, QStringLiteral("/home/ada")).split(QLatin1Char('\n'));
        QCOMPARE(nine.size(), 9);
        QCOMPARE(nine[7], QStringLiteral("Size: 1.5 GB"));
        QCOMPARE(nine[8], QStringLiteral("Folder: ~/.local/share/Writer/tiny.gguf"));

        const OwnerGuess anonymous{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("cache")};
        QVERIFY(supportRequestBody(anonymous, bare, QStringLiteral("/home/ada")).contains(QStringLiteral("App ID: unknown")));

        // The request travels as a feedback mail whose body starts with it.
        const std::optional<QUrl> url = supportRequestURL(guess, placed, QStringLiteral("/home/ada"));
        QVERIFY(url);
        QCOMPARE(url->scheme(), QStringLiteral("mailto"));
        const QUrlQuery query(*url);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tarnwell feedback"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        QVERIFY(body.startsWith(supportRequestBody(guess, placed, QStringLiteral("/home/ada")) + QStringLiteral("\n\n\u2014\n")));
    }
};

QTEST_GUILESS_MAIN(OwnerAttributionTest)
#include "tst_OwnerAttribution.moc"
