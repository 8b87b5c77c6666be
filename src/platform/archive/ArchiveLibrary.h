#pragma once
// libarchive, loaded the first time a ZIP is written or read rather than when the program starts:
// it brings libraries of its own (XML, access lists, compressors) that most sessions never use.
// Only the functions the ZIP code calls. Internal to platform/archive: nothing outside it
// includes libarchive's headers.

#include <archive.h>
#include <archive_entry.h>

#include "platform/libraries/LoadedLibraries.h"

#include <QString>

namespace quillmere::zip_archive {

struct ArchiveLibrary {
#define QUILLMERE_ARCHIVE_FUNCTIONS(X)                                                                             \
    X(archive_entry_filetype)                                                                                       \
    X(archive_entry_free)                                                                                           \
    X(archive_entry_hardlink)                                                                                       \
    X(archive_entry_is_encrypted)                                                                                   \
    X(archive_entry_new)                                                                                            \
    X(archive_entry_pathname)                                                                                       \
    X(archive_entry_set_filetype)                                                                                   \
    X(archive_entry_set_pathname)                                                                                   \
    X(archive_entry_set_perm)                                                                                       \
    X(archive_entry_set_size)                                                                                       \
    X(archive_entry_size)                                                                                           \
    X(archive_error_string)                                                                                         \
    X(archive_read_data)                                                                                            \
    X(archive_read_free)                                                                                            \
    X(archive_read_new)                                                                                             \
    X(archive_read_next_header)                                                                                     \
    X(archive_read_open_fd)                                                                                         \
    X(archive_read_support_format_zip)                                                                              \
    X(archive_write_close)                                                                                          \
    X(archive_write_data)                                                                                           \
    X(archive_write_free)                                                                                           \
    X(archive_write_header)                                                                                         \
    X(archive_write_new)                                                                                            \
    X(archive_write_open_fd)                                                                                        \
    X(archive_write_set_bytes_per_block)                                                                            \
    X(archive_write_set_format_zip)                                                                                 \
    X(archive_write_set_option)                                                                                     \
    X(archive_write_zip_set_compression_store)
    QUILLMERE_ARCHIVE_FUNCTIONS(QUILLMERE_LOADED_FUNCTION)
};

// The loaded library, loading it on the first call (from any thread); nullptr, with the reason in
// `failure` when given, when it cannot be loaded.
const ArchiveLibrary* archiveLibrary(QString* failure = nullptr);

} // namespace quillmere::zip_archive
