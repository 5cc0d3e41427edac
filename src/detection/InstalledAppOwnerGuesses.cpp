/*
 * Connects the installed-application index to owner guessing, with one step that reads the
 * installation folders and another that runs over a scan's models. `live` derives the folder
 * settings from the user's layout, and `buildIndex` turns them into an index. The caller then
 * hands that index back to `apply`, which sets up a fresh OwnerGuesser for the call and returns
 * the models it gives back.
 */
#include "detection/InstalledAppOwnerGuesses.h"

#include "detection/linux/LiveApplicationWorkspace.h"
#include "platform/PlatformLayout.h"

namespace tarnwell {

InstalledAppOwnerGuesses::InstalledAppOwnerGuesses(Settings settings,
                                                   std::shared_ptr<const ApplicationWorkspace> workspace)
    : settings_(std::move(settings)), workspace_(std::move(workspace)) {}

std::shared_ptr<InstalledAppOwnerGuesses>
InstalledAppOwnerGuesses::live(const PlatformLayout& layout, std::optional<QString> selfBundleID,
                               std::shared_ptr<const ApplicationWorkspace> workspace) {
    Settings settings;
    settings.bundleFolders = InstalledAppIndex::bundleFolders(layout.homeDirectory());
    settings.desktopEntryFolders = InstalledAppIndex::desktopEntryFolders(layout);
    settings.folders = {layout.homeDirectory(), layout.applicationSupportDirectory()};
    settings.selfBundleID = std::move(selfBundleID);
    // The fallback searches the same desktop-entry folders, in the same order, as the index will.
    // It has to be made before `settings` is moved away below.
    if (!workspace)
        workspace = std::make_shared<LiveApplicationWorkspace>(settings.desktopEntryFolders);
    return std::make_shared<InstalledAppOwnerGuesses>(std::move(settings), std::move(workspace));
}

std::shared_ptr<const OwnerGuessSource::Index> InstalledAppOwnerGuesses::buildIndex() const {
    return std::make_shared<InstalledAppIndex>(
        InstalledAppIndex::build(settings_.bundleFolders, settings_.desktopEntryFolders));
}

QList<DetectedModel> InstalledAppOwnerGuesses::apply(const Index& index,
                                                     const QList<ProcessSample>& processes,
                                                     QList<DetectedModel> models) const {
    // The cast gives null for an index of another class; guessing then goes on as if no
    // application were installed.
    const auto* installed = dynamic_cast<const InstalledAppIndex*>(&index);
    const InstalledAppIndex empty;
    const OwnerGuesser guesser(installed ? *installed : empty, processes, settings_.folders, workspace_.get(),
                               settings_.selfBundleID);
    return guesser.apply(std::move(models));
}

} // namespace tarnwell
