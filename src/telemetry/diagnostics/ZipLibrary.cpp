#include "telemetry/diagnostics/ZipLibrary.h"

#include "platform/linux/LibraryOnDemand.h"

namespace tarnwell {

const ZipLibrary* ZipLibrary::load(QString* failure) {
    static const CallsOnDemand<ZipLibrary> zip(TARNWELL_LIBZIP_SONAME, [](LibraryOnDemand& library, ZipLibrary& calls) {
        library.find(calls.open, "zip_open");
        library.find(calls.errorInitWithCode, "zip_error_init_with_code");
        library.find(calls.errorText, "zip_error_strerror");
        library.find(calls.errorFini, "zip_error_fini");
        library.find(calls.dirAdd, "zip_dir_add");
        library.find(calls.sourceBuffer, "zip_source_buffer");
        library.find(calls.sourceFree, "zip_source_free");
        library.find(calls.fileAdd, "zip_file_add");
        library.find(calls.archiveErrorText, "zip_strerror");
        library.find(calls.discard, "zip_discard");
        library.find(calls.close, "zip_close");
    });
    if (!zip.calls() && failure)
        *failure = zip.failure();
    return zip.calls();
}

} // namespace tarnwell
