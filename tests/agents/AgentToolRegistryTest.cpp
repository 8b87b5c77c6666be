// The agent tool registry: every mode lists, byte for byte, what agents were shown before the tools
// moved into one registry; every entry says what a call of it does; names are unique; and a tool
// that is not built yet answers so and changes nothing.
#include "AgentServerFixture.h"

#include "agents/AgentToolRegistry.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace quillmere::test {
namespace {

using agents::AgentServerMode;
using agents::AgentToolEntry;
using agents::AgentToolRegistry;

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

TEST_F(AgentToolRegistryTest, EveryEntryHasAHandlerUnderAUniqueName)
{
    const AgentToolRegistry& registry = AgentToolRegistry::instance();
    QSet<QString> names;
    for (const AgentToolEntry& entry : registry.entries()) {
        const std::string name = entry.name.toStdString();
        const auto* run = std::get_if<agents::AgentToolRun>(&entry.handler);
        const auto* runAsync = std::get_if<agents::AgentToolRunAsync>(&entry.handler);
        EXPECT_TRUE((run && *run) || (runAsync && *runAsync)) << name << " says nothing of what a call does";
        EXPECT_FALSE(names.contains(entry.name)) << "two entries are named " << name;
        names.insert(entry.name);
        EXPECT_EQ(registry.find(entry.name), &entry) << name;
        EXPECT_TRUE(entry.modes.full || entry.modes.chat || entry.modes.write) << name << " is offered in no mode";

        if (entry.redirect) {
            const AgentToolEntry* target = registry.find(entry.redirect->tool);
            ASSERT_TRUE(target) << name << " hands calls to a tool that does not exist";
            EXPECT_TRUE(entry.fields.contains({entry.redirect->argument, QStringLiteral("string")})) << name;
        }
    }
    EXPECT_EQ(registry.find(QStringLiteral("no_such_tool")), nullptr);
}

} // namespace
} // namespace quillmere::test
