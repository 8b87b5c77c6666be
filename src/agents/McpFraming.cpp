#include "agents/McpFraming.h"

#include <cstring>
#include <utility>

namespace quillmere::agents {

void McpLineFramer::append(QByteArray chunk)
{
    m_chunk = std::move(chunk);
    m_position = 0;
}

McpLineFramer::Line McpLineFramer::take()
{
    Line line{std::move(m_line), m_oversized};
    m_line = QByteArray();
    m_oversized = false;
    return line;
}

std::optional<McpLineFramer::Line> McpLineFramer::next()
{
    while (m_position < m_chunk.size()) {
        const char* start = m_chunk.constData() + m_position;
        const qsizetype available = m_chunk.size() - m_position;
        const void* found = std::memchr(start, '\n', size_t(available));
        const qsizetype length = found ? static_cast<const char*>(found) - start : available;
        const qsizetype room = maxLineBytes - m_line.size();
        if (length > room) {
            m_line.append(start, room);
            m_oversized = true;
        } else {
            m_line.append(start, length);
        }
        m_position += length;
        if (!found)
            break;
        ++m_position;
        if (!m_line.isEmpty() || m_oversized)
            return take();
    }
    m_chunk = QByteArray();
    m_position = 0;
    return std::nullopt;
}

std::optional<McpLineFramer::Line> McpLineFramer::finish()
{
    if (m_line.isEmpty() && !m_oversized)
        return std::nullopt;
    return take();
}

bool holdsRawControlInString(const QByteArray& json)
{
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json.at(i));
        if (!inString) {
            inString = byte == '"';
        } else if (byte < 0x20) {
            return true;
        } else if (byte == '\\') {
            ++i;
            if (i < json.size() && static_cast<unsigned char>(json.at(i)) < 0x20)
                return true;
        } else if (byte == '"') {
            inString = false;
        }
    }
    return false;
}

} // namespace quillmere::agents
