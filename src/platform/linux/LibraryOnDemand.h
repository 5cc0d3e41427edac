#pragma once

#include <QString>

namespace tarnwell {

// A shared library opened the first time a rare task needs it, rather than linked into the program: a
// linked library is loaded and relocated at start and stays resident for the whole run, which for an
// application that sits in the tray for days is memory taken for something the user may never do. Found
// by the name the program was built against, where the dynamic linker finds every other library, and
// never closed. Its users look up their calls once, in a function-local static (thread-safe).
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

} // namespace tarnwell
