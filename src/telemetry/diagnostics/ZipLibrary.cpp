#include "telemetry/diagnostics/ZipLibrary.h"

#include "platform/linux/LibraryOnDemand.h"

namespace tarnwell {

namespace {

struct Loaded {
    ZipLibrary calls;
    QString failure;
};

Loaded loadOnce() {
    LibraryOnDemand library(TARNWELL_LIBZIP_SONAME);
    Loaded loaded;
    ZipLibrary& zip = loaded.calls;
    library.find(zip.open, "zip_open");
    library.find(zip.errorInitWithCode, "zip_error_init_with_code");
    library.find(zip.errorText, "zip_error_strerror");
    library.find(zip.errorFini, "zip_error_fini");
    library.find(zip.dirAdd, "zip_dir_add");
    library.find(zip.sourceBuffer, "zip_source_buffer");
    library.find(zip.sourceFree, "zip_source_free");
    library.find(zip.fileAdd, "zip_file_add");
    library.find(zip.archiveErrorText, "zip_strerror");
    library.find(zip.discard, "zip_discard");
    library.find(zip.close, "zip_close");
    loaded.failure = library.failure();
    return loaded;
}

} // namespace

const ZipLibrary* ZipLibrary::load(QString* failure) {
    static const Loaded loaded = loadOnce();
    if (!loaded.failure.isEmpty()) {
        if (failure)
            *failure = loaded.failure;
        return nullptr;
    }
    return &loaded.calls;
}

} // namespace tarnwell
