#pragma once
// Opening the published link of an item. The link was written by a platform's answer, an agent or
// an import, so it is outside input: only a plain https address (no user, password or port), as
// the companion's publication rule accepts it, goes to the browser.

#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::library {

// Hands the link to the browser; false, opening nothing, for anything but a plain https address.
bool openPublishedLink(const QString& link);
// The same, and a refused link puts its sentence in the workspace's error.
bool openPublishedLink(const QString& link, Workspace& workspace);

} // namespace quillmere::library
