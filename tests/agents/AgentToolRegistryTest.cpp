// The agent tool registry: every mode lists, byte for byte, what agents were shown before the tools
// moved into one registry.
#include "AgentServerFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace quillmere::test {
namespace {

QByteArray fixture(const QString& name)
{
    QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("agents/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where two answers part, with a little of each, so a failure names the tool that changed.
std::string firstDifference(const QByteArray& actual, const QByteArray& expected)
{
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 80);
    return "at byte " + std::to_string(at) + ":\n  got      ..." + actual.mid(from, 160).toStdString()
        + "\n  expected ..." + expected.mid(from, 160).toStdString();
}

class AgentToolRegistryTest : public AgentServerFixture {};

TEST_F(AgentToolRegistryTest, EachModeListsExactlyWhatAgentsWereShownBefore)
{
    const QByteArray request = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})";
    struct Case {
        const char* fixture;
        agents::AgentServerSetup setup;
    };
    const std::vector<Case> cases{
        {"tools-list-full.jsonl", {}},
        {"tools-list-chat.jsonl", {.chatProjectID = QStringLiteral("some-project")}},
        {"tools-list-write.jsonl", {.writingRequestFile = QStringLiteral("/nonexistent")}},
    };
    for (const Case& c : cases) {
        restart(c.setup);
        const QByteArray expected = fixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(expected.isEmpty()) << c.fixture;
        const std::optional<QByteArray> listed = await(server().respond(request, false));
        ASSERT_TRUE(listed) << c.fixture;
        EXPECT_TRUE(*listed == expected) << c.fixture << " differs " << firstDifference(*listed, expected);
    }
}

} // namespace
} // namespace quillmere::test
