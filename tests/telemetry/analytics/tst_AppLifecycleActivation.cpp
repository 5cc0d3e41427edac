#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AppLifecycleAnalytics.h"

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QTest>

using namespace tarnwell;

class tst_AppLifecycleActivation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Under the GUI application the lifecycle reporter follows activation changes.
    void lifecycleFollowsActivation() {
        struct Recording : AnalyticsTracking {
            void track(const AnalyticsEvent& event) override { names << event.name(); }
            QStringList names;
        } analytics;
        InMemoryUserDefaults defaults;
        AppLifecycleAnalytics lifecycle(defaults, analytics, {}, SystemFacts{}, BundleInfo());
        lifecycle.start(QDateTime::currentDateTimeUtc());
        analytics.names.clear();
        const auto change = [](Qt::ApplicationState state) {
            QVERIFY(QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                                              Q_ARG(Qt::ApplicationState, state)));
        };
        change(Qt::ApplicationActive);
        change(Qt::ApplicationActive);
        change(Qt::ApplicationInactive);
        change(Qt::ApplicationHidden);
        change(Qt::ApplicationActive);
        QCOMPARE(analytics.names,
                 (QStringList{QStringLiteral("app_became_active"), QStringLiteral("app_resigned_active"),
                              QStringLiteral("app_became_active")}));
    }
};

QTEST_MAIN(tst_AppLifecycleActivation)
#include "tst_AppLifecycleActivation.moc"
