#include "platform/files/LocalImageFile.h"

#include "base/PosixFile.h"

#include <QFile>

#include <climits>
#include <cstdlib>

namespace quillmere {

LocalImageFile::LocalImageFile(const QString& path)
{
    if (!path.isEmpty()) {
        // A link the writer made to a picture is followed here, once; the open below follows none.
        char resolved[PATH_MAX];
        const bool found = ::realpath(QFile::encodeName(path).constData(), resolved) != nullptr;
        posix::RegularFile file = found ? posix::readRegularFile(QByteArray(resolved), maxBytes) : posix::RegularFile{};
        m_readable = file.outcome == posix::RegularFile::Outcome::read;
        if (m_readable)
            m_bytes = std::move(file.bytes);
    }
    m_buffer.setData(m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    m_reader.setDevice(&m_buffer);
}

} // namespace quillmere
