#pragma once
// The daily backup run; here only where it finds the workspace folder.

#include <QString>

namespace quillmere::DailyBackup {

// The workspace folder: $QUILLMERE_NATIVE_WORKSPACE when set, else "Quillmere Native" in the
// user's data folder. Creates nothing; throws WorkspaceError when that folder cannot be located.
QString directory();

} // namespace quillmere::DailyBackup
