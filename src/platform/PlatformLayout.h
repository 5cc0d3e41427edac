#pragma once

#include <QString>

namespace tarnwell {

// Where the user's folders are. Live Linux maps "Application Support" to $XDG_DATA_HOME and "Caches"
// to $XDG_CACHE_HOME; tests can build a temporary home in any layout. Model folders that runtimes keep
// relative to the home folder (~/.ollama/models, ~/.lmstudio/models, ~/.cache/huggingface/hub) are
// resolved against homeDirectory() on every platform.
class PlatformLayout {
public:
    virtual ~PlatformLayout() = default;
    virtual QString homeDirectory() const = 0;
    // The user's application-support base folder; the product keeps its files in productSupportDirectory().
    virtual QString applicationSupportDirectory() const = 0;
    virtual QString cachesDirectory() const = 0;
    // The user's configuration folder ($XDG_CONFIG_HOME).
    virtual QString configDirectory() const = 0;

    QString productSupportDirectory() const;
    // The product's own name for folders and files.
    static QString productName();
};

// A layout with explicit folders, for tests and for tools that look at another home.
class FixedPlatformLayout : public PlatformLayout {
public:
    FixedPlatformLayout(QString home, QString applicationSupport, QString caches, QString config);
    // home/Library/Application Support, home/Library/Caches, home/Library/Preferences.
    static FixedPlatformLayout macStyle(const QString& home);
    // home/.local/share, home/.cache, home/.config.
    static FixedPlatformLayout xdgStyle(const QString& home);

    QString homeDirectory() const override { return home_; }
    QString applicationSupportDirectory() const override { return applicationSupport_; }
    QString cachesDirectory() const override { return caches_; }
    QString configDirectory() const override { return config_; }

private:
    QString home_;
    QString applicationSupport_;
    QString caches_;
    QString config_;
};

} // namespace tarnwell
