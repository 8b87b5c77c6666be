#pragma once
// Display names of platform keys, shared by every place that names a platform to the writer.

#include <QString>

namespace quillmere {

// The display name of a platform key; keys outside the table come back capitalized word by word.
QString platformName(const QString& key);

} // namespace quillmere
