#pragma once
// What a backup archive may hold, for its reader: "data.json", and images and videos under
// "media/" named by a 36-character lower-case id; at most data.json and 10,000 media files; data.json
// up to 100 MiB, each media file up to 4 GiB, and 64 GiB plus 100 MiB in all.

#include "platform/archive/ZipArchive.h"

#include <QString>

namespace quillmere::backup {

// Whether the whole name is one a backup archive may hold (letter case counts).
bool isBackupEntryName(const QString& name);

// The reader's rules for a backup archive.
zip_archive::ReadRules backupZipRules();

} // namespace quillmere::backup
