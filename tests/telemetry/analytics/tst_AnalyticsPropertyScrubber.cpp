#include "telemetry/analytics/AnalyticsPropertyScrubber.h"

#include <QtTest/QtTest>

using namespace tarnwell;

Q_DECLARE_METATYPE(std::optional<QString>)

class AnalyticsPropertyScrubberTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void analyticsValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("scrubbed");
        auto row = [](const char* name, const QString& text, std::optional<QString> scrubbed) {
            QTest::newRow(name) << text << scrubbed;
        };
        auto t = [](const char* text) { return QString::fromUtf8(text); };
        row("home path", t("/Users/ann/Documents/secret plan"), t("[path] plan"));
        row("e-mail in a sentence", t("write to ann.lee+x@example.co.uk today"), t("write to [email] today"));
        row("file name", t("report final.pdf"), t("[file]"));
        row("model extension wins over file", t("weights.gguf"), t("[model]"));
        row("version text", t("1.4.12"), t("1.4.12"));
        row("bundle identifier", t("com.example.app"), t("[file]"));
        row("stray at sign is dropped", t("user@host"), std::nullopt);
        row("slash is dropped", t("a/b"), std::nullopt);
        row("backslash is dropped", t("C:\\x"), std::nullopt);
        row("120 characters kept", QString(120, QLatin1Char('a')), QString(120, QLatin1Char('a')));
        row("121 characters dropped", QString(121, QLatin1Char('a')), std::nullopt);
        // 120 flags of two code points each: 120 characters as the user sees them.
        row("grapheme clusters count once", QString::fromUtf8("🇫🇷").repeated(120),
            QString::fromUtf8("🇫🇷").repeated(120));
        row("runtime token llama_cpp", t("llama_cpp"), t("llama_cpp"));
        row("detection source llamaCpp", t("llamaCpp"), t("llamaCpp"));
        row("detection source whisperCpp", t("whisperCpp"), t("whisperCpp"));
        row("free text family name", t("llama_custom"), t("[model]"));
    }
    void analyticsValue() {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, scrubbed);
        QCOMPARE(AnalyticsPropertyScrubber::scrub(text), scrubbed);
    }

    void unsafeTexts() {
        QVERIFY(AnalyticsPropertyScrubber::isUnsafe(QStringLiteral("~/x")));
        QVERIFY(AnalyticsPropertyScrubber::isUnsafe(QStringLiteral("gemma")));
        QVERIFY(AnalyticsPropertyScrubber::isUnsafe(QStringLiteral("a@b.io")));
        QVERIFY(AnalyticsPropertyScrubber::isUnsafe(QStringLiteral("notes.txt")));
        QVERIFY(!AnalyticsPropertyScrubber::isUnsafe(QStringLiteral("menu_bar_action")));
    }

    void properties() {
        const AnalyticsProperties input{
            {QStringLiteral("kept"), AnalyticsValue(QStringLiteral("ok"))},
            {QStringLiteral("number"), AnalyticsValue(qint64(4))},
            {QStringLiteral("ratio"), AnalyticsValue(0.5)},
            {QStringLiteral("flag"), AnalyticsValue(false)},
            {QStringLiteral("runtime"), AnalyticsValue(QStringLiteral("llama_cpp"))},
            {QStringLiteral("path"), AnalyticsValue(QStringLiteral("/home/ann/x"))},
            {QStringLiteral("dropped"), AnalyticsValue(QStringLiteral("x@y"))},
            {QString(), AnalyticsValue(qint64(1))},
            {QString(64, QLatin1Char('k')), AnalyticsValue(qint64(64))},
            {QString(65, QLatin1Char('k')), AnalyticsValue(qint64(65))},
            {QStringLiteral("a/b"), AnalyticsValue(qint64(1))},
        };
        const AnalyticsProperties expected{
            {QStringLiteral("kept"), AnalyticsValue(QStringLiteral("ok"))},
            {QStringLiteral("number"), AnalyticsValue(qint64(4))},
            {QStringLiteral("ratio"), AnalyticsValue(0.5)},
            {QStringLiteral("flag"), AnalyticsValue(false)},
            {QStringLiteral("runtime"), AnalyticsValue(QStringLiteral("llama_cpp"))},
            {QStringLiteral("path"), AnalyticsValue(QStringLiteral("[path]"))},
            {QString(64, QLatin1Char('k')), AnalyticsValue(qint64(64))},
        };
        QVERIFY(AnalyticsPropertyScrubber::scrubProperties(input) == expected);
    }
};

QTEST_GUILESS_MAIN(AnalyticsPropertyScrubberTest)
#include "tst_AnalyticsPropertyScrubber.moc"
