#pragma once

#include "detection/ApplicationWorkspace.h"
#include "detection/DetectionCollaborators.h"
#include "detection/OwnerGuesser.h"

#include <memory>

namespace tarnwell {

class PlatformLayout;

// The engine's owner guessing: builds the installed-application index and runs an OwnerGuesser over
// each scan's models.
class InstalledAppOwnerGuesses : public OwnerGuessSource {
public:
    struct Settings {
        // Where application bundles are installed ("/Applications", "~/Applications").
        QStringList bundleFolders;
        // The XDG applications folders, in order of precedence.
        QStringList desktopEntryFolders;
        OwnerGuesser::Folders folders;
        // This program's own identifier; never guessed as an owner.
        std::optional<QString> selfBundleID;
    };

    InstalledAppOwnerGuesses(Settings settings, std::shared_ptr<const ApplicationWorkspace> workspace);
    // Over the user's desktop entries; `workspace`, when given, stands for the desktop's applications.
    static std::shared_ptr<InstalledAppOwnerGuesses>
    live(const PlatformLayout& layout, std::optional<QString> selfBundleID,
         std::shared_ptr<const ApplicationWorkspace> workspace = {});

    std::shared_ptr<const Index> buildIndex() const override;
    QList<DetectedModel> apply(const Index& index, const QList<ProcessSample>& processes,
                               QList<DetectedModel> models) const override;

private:
    Settings settings_;
    std::shared_ptr<const ApplicationWorkspace> workspace_;
};

} // namespace tarnwell
