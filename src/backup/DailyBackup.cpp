#include "backup/DailyBackup.h"

#include "workspace/WorkspaceLocation.h"

namespace quillmere::DailyBackup {

QString directory()
{
    return defaultWorkspaceDirectory();
}

} // namespace quillmere::DailyBackup
