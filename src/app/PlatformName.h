#pragma once

#include <QString>

namespace quillmere {

// Display name of a platform key ("x" → "X", "linkedin-article" → "LinkedIn article"); any other
// key is capitalised word by word.
QString platformName(const QString& key);

} // namespace quillmere
