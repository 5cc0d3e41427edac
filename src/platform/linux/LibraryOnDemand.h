#pragma once

#include <QString>

namespace tarnwell {

// A shared library opened the first time a rare task needs it, rather than linked into the program: a
// linked library is loaded and relocated at start and stays resident for the whole run, which for an
// application that sits in the tray for days is memory taken for something the user may never do. Found
// by the name the program was built against, where the dynamic linker finds every other library, and
// never closed. Its users look up their calls once, through a function-local CallsOnDemand.
class LibraryOnDemand {
public:
    explicit LibraryOnDemand(const char* soname);
    LibraryOnDemand(const LibraryOnDemand&) = delete;
    LibraryOnDemand& operator=(const LibraryOnDemand&) = delete;

    // Sets `call` to the library's function `name`; false, with the failure noted, when the library did
    // not open or has no such function.
    template <typename Call>
    bool find(Call& call, const char* name) {
        call = reinterpret_cast<Call>(symbol(name));
        return call != nullptr;
    }
    // Empty while the library and every function asked for were found; else what went wrong first,
    // as a sentence for the user.
    const QString& failure() const { return failure_; }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    QString failure_;
};

// The calls a task needs from the library `soname`, looked up by `findAll(library, calls)` as it is made.
// Made once, as a function-local static (thread-safe): the lookup runs the first time the task comes.
template <typename Calls>
class CallsOnDemand {
public:
    template <typename FindAll>
    CallsOnDemand(const char* soname, FindAll findAll) {
        LibraryOnDemand library(soname);
        findAll(library, calls_);
        failure_ = library.failure();
    }
    // The calls when every one was found, else null.
    const Calls* calls() const { return failure_.isEmpty() ? &calls_ : nullptr; }
    // Empty when every call was found; else what went wrong first, as a sentence for the user.
    const QString& failure() const { return failure_; }

private:
    Calls calls_;
    QString failure_;
};

} // namespace tarnwell
