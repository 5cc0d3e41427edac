#include "telemetry/privacy/FeedbackMailLink.h"

#include <QTest>
#include <QUrlQuery>

using namespace tarnwell;

namespace {
BundleInfo bundle(std::optional<QString> version = QStringLiteral("1.4.2"),
                  std::optional<QString> build = QStringLiteral("77")) {
    BundleInfo info;
    info.shortVersion = std::move(version);
    info.buildNumber = std::move(build);
    return info;
}
const QString systemText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
const QString footer =
    QStringLiteral("\u2014\nTarnwell 1.4.2 (build 77) \u00b7 Debian GNU/Linux 12 (bookworm)");
} // namespace

class tst_FeedbackMailLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void composeBody_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected"); // empty: no body

        QTest::newRow("blank message") << QStringLiteral("a@b.c") << QStringLiteral(" \n\t \n") << QString();
        QTest::newRow("empty message") << QString() << QString() << QString();
        QTest::newRow("trimmed, inner breaks kept") << QString() << QStringLiteral("\n\n  Hello\nthere  \n\n")
                                                    << (QStringLiteral("Hello\nthere\n\n") + footer);
        QTest::newRow("reply line") << QStringLiteral("  me@example.org \n") << QStringLiteral("Hi")
                                    << (QStringLiteral("Hi\n\nReply to: me@example.org\n") + footer);
        QTest::newRow("blank address gives no reply line")
            << QStringLiteral("   ") << QStringLiteral("Hi") << (QStringLiteral("Hi\n\n") + footer);
        QTest::newRow("invalid address passed on as typed")
            << QStringLiteral("not an address") << QStringLiteral("Hi")
            << (QStringLiteral("Hi\n\nReply to: not an address\n") + footer);
    }
    void composeBody() {
        QFETCH(QString, email);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const std::optional<QString> body =
            FeedbackMailLink::composeBody(email, message, bundle(), systemText);
        if (expected.isEmpty()) {
            QVERIFY(!body);
            QVERIFY(!FeedbackMailLink::mailtoURL(email, message, bundle(), systemText));
        } else {
            QCOMPARE(body.value(), expected);
            QVERIFY(!body->endsWith(u'\n'));
        }
    }

    void appInfoLineShowsDashForMissingVersions() {
        QCOMPARE(FeedbackMailLink::appInfoLine(bundle(std::nullopt, std::nullopt), systemText),
                 QStringLiteral("Tarnwell \u2014 (build \u2014) \u00b7 Debian GNU/Linux 12 (bookworm)"));
        QVERIFY(!FeedbackMailLink::currentSystemVersion().isEmpty());
    }

    // Whatever the user types stays inside the body: no new parameter, header or fragment appears.
    void typedTextCannotAddParameters() {
        const QString message =
            QStringLiteral("a&cc=evil@x.y?b=c#frag+1/2 %41\r\nBcc: x@y.z\nGrüße, Zoë — 日本");
        const std::optional<QUrl> url =
            FeedbackMailLink::mailtoURL(QStringLiteral("me&x=1@y.z"), message, bundle(), systemText);
        QVERIFY(url);
        QVERIFY(url->isValid());
        QCOMPARE(url->scheme(), QStringLiteral("mailto"));
        QCOMPARE(url->path(), FeedbackMailLink::feedbackAddress());
        QVERIFY(!url->hasFragment());

        const QByteArray encoded = url->toEncoded();
        QVERIFY(encoded.startsWith("mailto:" + FeedbackMailLink::feedbackAddress().toUtf8() +
                                   "?subject=Tarnwell%20feedback&body="));
        const QByteArray body = encoded.mid(encoded.indexOf("&body=") + 6);
        for (char c : body) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
            QVERIFY2(plain, QByteArray("unencoded character in the body: ") + c);
        }
        QVERIFY(body.contains("%0A"));
        QVERIFY(body.contains("%26cc%3Devil"));
        QVERIFY(body.contains("Gr%C3%BC%C3%9Fe"));

        const QUrlQuery query(*url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].first, QStringLiteral("subject"));
        QCOMPARE(items[0].second, QStringLiteral("Tarnwell feedback"));
        QCOMPARE(items[1].first, QStringLiteral("body"));
        QCOMPARE(items[1].second,
                 FeedbackMailLink::composeBody(QStringLiteral("me&x=1@y.z"), message, bundle(), systemText)
                     .value());
    }
};

QTEST_GUILESS_MAIN(tst_FeedbackMailLink)
#include "tst_FeedbackMailLink.moc"
