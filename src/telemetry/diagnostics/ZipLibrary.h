#pragma once

#include <QString>

#include <zip.h>

namespace tarnwell {

// The zip library's calls the diagnostics export makes, from the library opened the first time an
// export asks for it (LibraryOnDemand): linked, it and the cryptography library it brings along would
// stay resident for the whole run for an export the user may never ask for. Thread-safe.
struct ZipLibrary {
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&::zip_error_strerror) errorText = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_dir_add) dirAdd = nullptr;
    decltype(&::zip_source_buffer) sourceBuffer = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_file_add) fileAdd = nullptr;
    decltype(&::zip_strerror) archiveErrorText = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_close) close = nullptr;

    // The library with every call found, or null with `failure` saying why (the same each time).
    static const ZipLibrary* load(QString* failure);
};

} // namespace tarnwell
