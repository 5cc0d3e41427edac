#pragma once

#include <QScrollArea>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tarnwell {

class SwitchControl;

class Analytics;
class CrashReporting;
class FileRevealing;
class LocalDiagnosticsStore;
struct DiagnosticsExport;

// The Privacy pane's content: what is and is not sent, the usage-statistics and crash-report
// switches, the local diagnostics (reveal the log folder, export an archive, a test crash), and a
// status line. The switches start from the stored choices and afterwards follow only the user's
// clicks.
class PrivacySettingsView : public QScrollArea {
    Q_OBJECT
public:
    // What the view reads and changes, so a test can stand in for the facades and the dialogs.
    struct Services {
        bool hasAnalyticsKey = false;
        std::function<bool()> hasCrashEndpoint;
        bool crashReportingEnabled = false;
        bool analyticsEnabled = true;
        std::function<void(bool)> setCrashReportingEnabled;
        std::function<void(bool)> setAnalyticsEnabled;
        std::function<QString()> diagnosticsDirectory; // made sure to exist
        std::function<DiagnosticsExport()> exportDiagnostics;
        // The save dialog: the chosen location, or nothing when cancelled.
        std::function<std::optional<QString>(const QString& proposedName)> chooseSaveLocation;
        std::function<void(const QString& folder)> revealFolder;
        // The test-crash confirmation: true for "Crash now".
        std::function<bool(const QString& title, const QString& message)> confirmTestCrash;
        std::function<void()> triggerTestCrash;
    };

    // The live services over the facades, the desktop's file manager and modal dialogs. The objects
    // referred to outlive the services.
    static Services liveServices(CrashReporting& crashReporting, Analytics& analytics,
                                 LocalDiagnosticsStore& store, FileRevealing& revealer, QWidget* dialogParent);

    explicit PrivacySettingsView(Services services, QWidget* parent = nullptr);

    bool analyticsEnabled() const;
    bool crashReportingEnabled() const;
    std::optional<QString> exportError() const { return exportError_; }

    SwitchControl* analyticsSwitch() const { return analyticsSwitch_; }
    SwitchControl* crashSwitch() const { return crashSwitch_; }
    QPushButton* revealButton() const { return revealButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* testCrashButton() const { return testCrashButton_; }
    QLabel* statusLabel() const { return statusLabel_; }

    // The desktop's save dialog for an exported archive, starting at `proposedPath`: zip archives only,
    // ".zip" added to a name typed without it. None when cancelled.
    static std::optional<QString> chooseArchiveLocation(QWidget* parent, const QString& proposedPath);

    // The steps behind the buttons.
    void exportDiagnostics();
    void revealLogFolder();
    void offerTestCrash();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshTexts();
    void applyColors();

    Services services_;
    std::optional<QString> exportError_;
    QLabel* headline_ = nullptr;
    QLabel* usageParagraph_ = nullptr;
    QLabel* crashParagraph_ = nullptr;
    SwitchControl* analyticsSwitch_ = nullptr;
    QLabel* usageTitle_ = nullptr;
    QLabel* usageCaption_ = nullptr;
    QLabel* usageFootnote_ = nullptr;
    SwitchControl* crashSwitch_ = nullptr;
    QLabel* crashTitle_ = nullptr;
    QLabel* crashCaption_ = nullptr;
    QLabel* crashFootnote_ = nullptr;
    QLabel* diagnosticsTitle_ = nullptr;
    QLabel* diagnosticsText_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* testCrashButton_ = nullptr;
    QLabel* exportErrorLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QList<QWidget*> cards_;
};

} // namespace tarnwell
