#include "platform/FolderWalker.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell::folderwalk {

void walkTree(int root, const std::function<Step(int folder, const Entry& entry, int depth)>& visit,
              const TreeLimits& limits) {
    // A folder being walked: its descriptor (the root's is the caller's) and the names of the sub-folders
    // still to walk into, each NUL-terminated.
    struct Level {
        FileDescriptor opened;
        int folder = -1;
        int depth = 0;
        std::string subfolders;
        std::size_t next = 0;
    };
    const auto list = [&](int folder, int depth, EntryReader::Start start) {
        Level level;
        level.folder = folder;
        level.depth = depth;
        EntryReader reader(folder, start);
        for (std::span<const Entry> batch = reader.next(); !batch.empty(); batch = reader.next()) {
            for (const Entry& entry : batch) {
                if (visit(folder, entry, depth) == Step::enter && depth < limits.maxDepth)
                    level.subfolders.append(entry.name, entry.length + 1);
            }
        }
        return level;
    };

    std::vector<Level> stack;
    // The caller's root may have been read before; every folder below is opened here.
    stack.push_back(list(root, 1, EntryReader::Start::rewind));
    while (!stack.empty()) {
        if (limits.stopRequested && limits.stopRequested())
            return;
        Level& level = stack.back();
        if (level.next == level.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const char* name = level.subfolders.data() + level.next;
        level.next += std::strlen(name) + 1;
        FileDescriptor subfolder = openSubfolder(level.folder, name);
        if (!subfolder.isOpen())
            continue;
        Level inside = list(subfolder.get(), level.depth + 1, EntryReader::Start::asOpened);
        inside.opened = std::move(subfolder);
        stack.push_back(std::move(inside));
    }
}

void walkStatuses(int root, const std::function<void(const struct stat& status)>& visit, const TreeLimits& limits) {
    walkTree(
        root,
        [&visit](int folder, const Entry& entry, int) {
            const std::optional<struct stat> status = statusOfEntry(folder, entry.name);
            if (!status)
                return Step::next;
            visit(*status);
            return S_ISDIR(status->st_mode) ? Step::enter : Step::next;
        },
        limits);
}

} // namespace tarnwell::folderwalk
