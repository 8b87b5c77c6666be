#include "platform/archive/ArchiveLibrary.h"

namespace quillmere::zip_archive {

// Every libarchive 3 has this file name; the functions used here are all in 3.6, the headers'.
static_assert(ARCHIVE_VERSION_NUMBER >= 3006000 && ARCHIVE_VERSION_NUMBER < 4000000,
              "libarchive's headers are not of the version whose library is loaded");

const ArchiveLibrary* archiveLibrary(QString* failure)
{
    return loadedOnce<ArchiveLibrary>(
        QStringLiteral("libarchive"), {"libarchive.so.13"},
        [](ArchiveLibrary& functions, LoadedLibraries& libraries) { QUILLMERE_ARCHIVE_FUNCTIONS(QUILLMERE_LOAD_FUNCTION) },
        failure);
}

} // namespace quillmere::zip_archive
