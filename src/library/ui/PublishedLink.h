#pragma once
// Opening the published link of an item. The link was written by a platform's answer, an agent or
// an import, so it is outside input: only a plain https address (no user, password or port) goes to
// the browser.

#include <QString>

namespace quillmere::library {

// Hands the link to the browser; false, opening nothing, for anything but a plain https address.
bool openPublishedLink(const QString& link);

} // namespace quillmere::library
