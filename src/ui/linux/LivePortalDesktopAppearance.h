#pragma once

#include "ui/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tarnwell {

// Reads the desktop's appearance from the freedesktop settings portal: "color-scheme" of the
// "org.freedesktop.appearance" namespace (0 no preference, 1 dark, 2 light) and, where the desktop
// publishes it, "enable-animations" of "org.gnome.desktop.interface". The first values are read
// asynchronously, so a slow or missing portal never blocks the main thread; later changes arrive
// through the portal's SettingChanged signal.
class LivePortalDesktopAppearance : public DesktopAppearance {
    Q_OBJECT

public:
    static QString defaultService() { return QStringLiteral("org.freedesktop.portal.Desktop"); }

    explicit LivePortalDesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                                         const QString& service = defaultService(),
                                         QObject* parent = nullptr);

    std::optional<ColorScheme> preferredColorScheme() const override { return scheme_; }
    bool reducesMotion() const override { return reducesMotion_; }

    // Whether both first reads have answered (with a value or an error).
    bool hasAnswered() const { return pendingReads_ == 0; }

Q_SIGNALS:
    void answered();

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void read(const QString& settingNamespace, const QString& key);
    void apply(const QString& settingNamespace, const QString& key, const QVariant& value);
    void readFinished();

    QDBusConnection bus_;
    QString service_;
    std::optional<ColorScheme> scheme_;
    bool reducesMotion_ = false;
    // Keys a change signal already set, so a late answer to the first read cannot undo a newer value.
    QStringList changedKeys_;
    int pendingReads_ = 0;
};

} // namespace tarnwell
