#pragma once
// The agent server's input framing: bytes from standard input become request lines. One line is
// everything up to an LF (a CR stays in the line); blank lines are skipped; a line longer than
// the limit is never kept whole, only marked oversized, so the buffer never outgrows the limit.
// Lines are taken one at a time, so the caller answers each before the next leaves the buffer.

#include <QByteArray>

#include <optional>

namespace quillmere::agents {

class McpLineFramer {
public:
    static constexpr qsizetype maxLineBytes = 1048576;

    struct Line {
        QByteArray bytes;
        bool oversized = false;
    };

    // Hands over the next chunk read; the previous one must have been used up by next().
    void append(QByteArray chunk);
    // The next complete line of the chunk, or nothing once the chunk is used up.
    std::optional<Line> next();
    // At end of input: a partial line still waiting, if any.
    std::optional<Line> finish();

private:
    Line take();

    QByteArray m_chunk;
    qsizetype m_position = 0;
    QByteArray m_line;
    bool m_oversized = false;
};

// Whether a JSON text holds a raw control character (U+0000 to U+001F) inside a string, which JSON
// allows only escaped. Outside strings such bytes are left for the parser to refuse.
bool holdsRawControlInString(const QByteArray& json);

} // namespace quillmere::agents
