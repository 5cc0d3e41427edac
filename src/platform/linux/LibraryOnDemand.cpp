/*
 * Opens a shared library and looks up functions in it, keeping in failure_ only the first thing
 * that went wrong: a failed open stays the reported cause, since later lookups return null without
 * touching it.
 */
#include "platform/linux/LibraryOnDemand.h"

#include <dlfcn.h>

namespace tarnwell {

LibraryOnDemand::LibraryOnDemand(const char* soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = ::dlerror();
        failure_ = QStringLiteral("Couldn't load %1: %2")
                       .arg(QString::fromLocal8Bit(soname), QString::fromLocal8Bit(reason ? reason : "not found"));
    }
}

void* LibraryOnDemand::symbol(const char* name) {
    if (!handle_)
        return nullptr;
    void* found = ::dlsym(handle_, name);
    if (!found && failure_.isEmpty())
        failure_ = QStringLiteral("Couldn't load %1 from its library").arg(QString::fromLatin1(name));
    return found;
}

} // namespace tarnwell
