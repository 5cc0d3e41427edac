#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwell {

// One release offered by the update feed.
struct UpdateItem {
    // The machine-compared build version and the version shown to people (the build version when the
    // feed gives no display version).
    QString version;
    QString displayVersion;
    QUrl archiveUrl;
    qint64 archiveLength = 0;
    // The archive's Ed25519 signature, base64-encoded as the feed carries it.
    QString edSignature;
};

// Why an update attempt ended. Codes of the update framework's own domain follow the table the
// updater controller maps to failure reasons; transport failures use the URL-loading domain.
struct UpdateError {
    QString domain;
    int code = 0;
    QString description;

    static QString frameworkDomain() { return QStringLiteral("tarnwell.update"); }
    static QString urlLoadingDomain() { return QStringLiteral("tarnwell.url-loading"); }

    // Codes of the framework's own domain.
    enum Code {
        installLocationUnavailable = 4, // not running from a file this program can replace
        appcastParseError = 1000,
        noUpdate = 1001,
        appcastError = 1002,
        downloadError = 2001,
        archiveUnusable = 3000,
        signatureMissing = 3001,
        signatureInvalid = 3002,
        writePermission = 4001,
        installSourceMissing = 4002,
        downgrade = 4006,
        cancelled = 4007,
    };
    // Codes of the URL-loading domain.
    enum UrlLoadingCode { timedOut = -1001, otherNetworkFailure = -1 };
};

// The calls the framework makes while it checks, downloads and prepares an update. They may arrive on
// any thread; receivers must not block.
class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void willDownloadUpdate(const UpdateItem& item) = 0;
    virtual void didDownloadUpdate(const UpdateItem& item) = 0;
    virtual void didExtractUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void didAbortWithError(const UpdateError& error) = 0;
};

// The running software-update framework: started once with a delegate, then driven by its three
// settings and the user-initiated check.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setUpdateCheckInterval(qint64 seconds) = 0;
    virtual qint64 updateCheckInterval() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    // The user asked: check now, or install a downloaded update and relaunch.
    virtual void checkForUpdates() = 0;
};

} // namespace tarnwell
