#pragma once

#include "platform/UserDefaults.h"

namespace tarnwell {

// The live preference store: one JSON file (by default ~/.config/Tarnwell/defaults.json), rewritten
// atomically with mode 0600 on every change. Each value is stored with a tag naming its kind, so a
// 64-bit integer, a double and a Boolean come back as what was written.
//
// A file that cannot be read or parsed, and anything but a regular file at its place (a link, a FIFO, a
// device), gives an empty store and is renamed aside (".corrupt-<unix seconds>", with "-2", "-3"... when
// that name is taken) before anything is written, so the user's settings are never silently
// overwritten. When it cannot be moved, the store keeps its changes in memory and never writes. Writes
// replace the file through a temporary file and never follow a link at its place.
class JsonFileUserDefaults : public UserDefaults {
public:
    explicit JsonFileUserDefaults(QString filePath);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    QString filePath() const { return filePath_; }
    // The path the unreadable file was moved to at load, if that happened.
    QString setAsidePath() const;
    // Default location under the given configuration folder.
    static QString defaultFilePath(const QString& configDirectory);

    // The tagged JSON form, exposed for the codec's tests.
    static QJsonValue encode(const QVariant& value);
    static std::optional<QVariant> decode(const QJsonValue& tagged);

private:
    void load();
    bool save();

    mutable QMutex mutex_;
    QString filePath_;
    QString setAsidePath_;
    bool writable_ = true;
    QVariantMap values_;
};

} // namespace tarnwell
