#include "agents/ConnectionFile.h"

#include "support/ErrorText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

using namespace quillmere;
namespace connection_file = agents::connection_file;
using connection_file::Outcome;

namespace {

const QString command = "/opt/quillmere/bin/quillmere";

class ConnectionFile : public ::testing::Test {
protected:
    QByteArray contents() const
    {
        QFile file(folder.file(".mcp.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QByteArray& bytes) const
    {
        QFile file(folder.file(".mcp.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QJsonObject servers() const { return QJsonDocument::fromJson(contents()).object().value("mcpServers").toObject(); }
    Outcome save(bool answer = true)
    {
        return connection_file::save(folder.path(), command, [&] {
            ++asked;
            return answer;
        });
    }

    test::TempFolder folder;
    int asked = 0;
};

} // namespace

TEST_F(ConnectionFile, ANewFileHoldsOnlyOurEntryInSortedKeysAndASecondRunLeavesItAlone)
{
    EXPECT_EQ(save(), Outcome::saved);
    EXPECT_EQ(connection_file::notice(Outcome::saved), "Project connection saved");
    const QByteArray first = contents();
    EXPECT_EQ(QJsonDocument::fromJson(first).object().keys(), QStringList{"mcpServers"});
    EXPECT_EQ(servers().value("quillmere").toObject(), connection_file::entry(command));
    EXPECT_LT(first.indexOf("\"args\""), first.indexOf("\"command\""));
    EXPECT_LT(first.indexOf("\"command\""), first.indexOf("\"type\""));

    EXPECT_EQ(save(), Outcome::alreadyConnected);
    EXPECT_EQ(connection_file::notice(Outcome::alreadyConnected), "Project already connects to native Quillmere");
    EXPECT_EQ(contents(), first);
    EXPECT_EQ(asked, 0);
}

TEST_F(ConnectionFile, OtherServersAndKeysPassThrough)
{
    write(R"({"theme": {"x": 1}, "mcpServers": {"docs": {"command": "docs-server", "env": {"A": "b"}}}})");
    EXPECT_EQ(save(), Outcome::saved);
    const QJsonObject root = QJsonDocument::fromJson(contents()).object();
    EXPECT_EQ(root.value("theme").toObject(), (QJsonObject{{"x", 1}}));
    EXPECT_EQ(servers().value("docs").toObject().value("env").toObject(), (QJsonObject{{"A", "b"}}));
    EXPECT_TRUE(servers().contains("quillmere"));
}

TEST_F(ConnectionFile, ADifferentEntryIsReplacedWholeOnlyAfterConfirmation)
{
    for (const QByteArray& old : {QByteArray(R"({"mcpServers": {"quillmere": {"type": "stdio", "command": "/opt/quillmere/bin/quillmere", "args": ["--mcp"], "env": {"K": "v"}}}})"),
                                  QByteArray(R"({"mcpServers": {"quillmere": {"type": "stdio", "command": "/elsewhere/quillmere", "args": ["--mcp"]}}})"),
                                  QByteArray(R"({"mcpServers": {"quillmere": "not an object"}})")}) {
        write(old);
        asked = 0;
        EXPECT_EQ(save(false), Outcome::cancelled);
        EXPECT_EQ(contents(), old) << "Cancel leaves the file as it was";
        EXPECT_EQ(save(true), Outcome::saved);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(servers().value("quillmere").toObject(), connection_file::entry(command)) << "extra keys are dropped";
    }
}

TEST_F(ConnectionFile, FilesThatAreNotAConfigurationAreRefusedUntouched)
{
    const struct {
        QByteArray file;
        QString sentence;
    } cases[] = {
        {"[1, 2]", "The existing .mcp.json is not a valid configuration."},
        {R"({"mcpServers": null})", "The existing mcpServers entry is not a valid object."},
        {R"({"mcpServers": ["quillmere"]})", "The existing mcpServers entry is not a valid object."},
    };
    for (const auto& c : cases) {
        write(c.file);
        EXPECT_EQ(test::errorOf([&] { save(); }), c.sentence);
        EXPECT_EQ(contents(), c.file);
    }
    write("");
    const QString empty = test::errorOf([&] { save(); });
    EXPECT_TRUE(empty.startsWith("The existing .mcp.json is not valid JSON (")) << empty.toStdString();
    EXPECT_EQ(contents(), QByteArray());
}
