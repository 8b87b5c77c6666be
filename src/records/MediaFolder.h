#pragma once
// The folder the media chooser starts in and remembers: the folder of the last chosen file, kept
// per workspace in the setting "lastMediaDirectory", else the workspace's images folder.

#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::editors {

// The first of the remembered folder (an absolute path) and the images folder that exists as a
// folder; none when neither does.
std::optional<QString> mediaStartFolder(const Workspace& workspace);
// Remembers the chosen file's folder; a failure goes to the workspace's error.
void rememberMediaFolder(Workspace& workspace, const QString& chosenFile);

} // namespace quillmere::editors
