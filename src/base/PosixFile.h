#pragma once
// Writing a whole buffer to an open file descriptor, past short writes and interrupted calls.

#include <QByteArray>

namespace quillmere::posix {

// True when every byte was written; otherwise errno says why.
bool writeAll(int fd, const QByteArray& bytes);

} // namespace quillmere::posix
