// The input framing of the agent server: line ends, blank lines, the size limit and lines that
// span reads.
#include "agents/McpFraming.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere::agents {
namespace {

struct Framed {
    QByteArray bytes;
    bool oversized;
    bool operator==(const Framed&) const = default;
};

std::vector<Framed> frame(const std::vector<QByteArray>& chunks)
{
    McpLineFramer framer;
    std::vector<Framed> lines;
    for (const QByteArray& chunk : chunks) {
        framer.append(chunk);
        while (const auto line = framer.next())
            lines.push_back({line->bytes, line->oversized});
    }
    if (const auto last = framer.finish())
        lines.push_back({last->bytes, last->oversized});
    return lines;
}

TEST(McpLineFramer, SplitsLinesAsTheProtocolFramesThem)
{
    const qsizetype limit = McpLineFramer::maxLineBytes;
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<Framed> lines;
    };
    const std::vector<Case> cases{
        {"two lines in one read", {"{\"a\":1}\n{\"b\":2}\n"}, {{"{\"a\":1}", false}, {"{\"b\":2}", false}}},
        {"CRLF keeps its CR", {"{}\r\n"}, {{"{}\r", false}}},
        {"blank lines are skipped", {"\n\n{}\n\n"}, {{"{}", false}}},
        {"a lone CR is a line", {"\r\n"}, {{"\r", false}}},
        {"a line across reads", {"{\"a\"", ":1}", "\n"}, {{"{\"a\":1}", false}}},
        {"the last line without LF", {"{}\n{\"x\":1}"}, {{"{}", false}, {"{\"x\":1}", false}}},
        {"exactly the limit", {QByteArray(limit, 'a').append('\n')}, {{QByteArray(limit, 'a'), false}}},
        {"one byte over", {QByteArray(limit + 1, 'a').append("\n{}\n")}, {{QByteArray(limit, 'a'), true}, {"{}", false}}},
        {"over the limit across reads", {QByteArray(limit, 'a'), "b", "\n"}, {{QByteArray(limit, 'a'), true}}},
        {"oversized at end of input", {QByteArray(limit + 5, 'a')}, {{QByteArray(limit, 'a'), true}}},
        {"nothing", {""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame(c.chunks), c.lines) << c.name;
}

} // namespace
} // namespace quillmere::agents
