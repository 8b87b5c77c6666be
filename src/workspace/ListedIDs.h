#pragma once
// The key the listed records' ids are kept under: the id's hash, with the row it names.

#include <QHash>
#include <QString>

#include <cstddef>

namespace quillmere::listed_ids {

inline size_t idHash(const QString& id) { return qHash(id, 0); }

} // namespace quillmere::listed_ids
