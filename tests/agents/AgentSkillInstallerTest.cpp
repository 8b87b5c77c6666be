/*
 * Drives the skill installer against a throwaway home folder and checks what lands on disk and
 * what status it then reports. The fixture builds a fresh installer for almost every call, so
 * state passes from an install to the next status only through files. Tests lay out agent folders
 * by hand, call install or status, and compare paths, bytes and the kind of state. Two tests swap
 * the installer's moveToTrash hook to force outcomes that a real file system gives only rarely.
 * The trash location depends on an environment variable that SetUp changes and TearDown puts back.
 */
#include "agents/AgentSkillInstaller.h"

#include "support/ErrorText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace quillmere;
using agents::AgentSkillInstaller;
using Agent = AgentSkillInstaller::Agent;
using Kind = AgentSkillInstaller::State::Kind;

namespace {

// The version 1.10 is chosen so that numeric and textual order disagree: 1.4 is older than 1.10 by
// number but sorts after it as text. The classification cases below rely on this.
const QByteArray skill = "---\nname: quillmere-mcp\ndescription: Test skill\nmetadata:\n  version: 1.10\n---\n\nUse list_projects.\n";

class SkillInstaller : public ::testing::Test {
protected:
    // The home folder is checked first because every path in these tests, the data folder
    // included, is built from it.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The Trash lives under the data folder; keep it inside this test's folder.
        previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.file("data")));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousData); }

    // Returns a new installer each time, so no test can pass because of something remembered from
    // an earlier call. The default of no licence means that install writes no LICENSE file.
    AgentSkillInstaller installer(std::optional<QByteArray> license = std::nullopt) const
    {
        return AgentSkillInstaller("Quillmere", "quillmere-mcp", skill, std::move(license), home.path());
    }
    QString path(const QString& relative) const { return home.file(relative); }
    // ASSERT_TRUE returns from the function it is in, so a failure here ends this helper and marks
    // the test failed, but the calling test goes on. It also needs a void return type.
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    // Makes the folder and its parents first, then overwrites SKILL.md. The file is closed, and so
    // flushed, when it goes out of scope, before the installer reads it.
    void writeSkill(const QString& folder, const QByteArray& bytes) const
    {
        makeFolder(folder);
        QFile file(path(folder + "/SKILL.md"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives a marker text for a file that cannot be opened, so that a missing file is not mistaken
    // for an empty one in a comparison.
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Lists all subfolders, dot-named ones as well as ordinary ones, so a leftover staging folder
    // shows up. QDir sorts by name by default, which puts a name starting with a dot before
    // quillmere-mcp.
    QStringList hidden(const QString& folder) const
    {
        return QDir(path(folder)).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    test::TempFolder home;
    QByteArray previousData;
};

} // namespace

TEST_F(SkillInstaller, WithNoAgentsEachRowPointsWhereAnInstallWouldGo)
{
    const auto statuses = installer().statuses();
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses[0], (AgentSkillInstaller::Status{Agent::claudeCode, {Kind::notInstalled, {}},
                                                       path(".claude/skills/quillmere-mcp"), false, false}));
    EXPECT_EQ(statuses[1], (AgentSkillInstaller::Status{Agent::codex, {Kind::notInstalled, {}},
                                                       path(".agents/skills/quillmere-mcp"), true, false}));
    EXPECT_EQ(statuses[2], (AgentSkillInstaller::Status{Agent::gemini, {Kind::notInstalled, {}},
                                                       path(".agents/skills/quillmere-mcp"), true, false}));

    // ~/.agents alone is Codex's; Gemini CLI needs its own folder.
    makeFolder(".agents");
    // The same folder on disk gives different answers for the two agents, although both would
    // install to the same place.
    EXPECT_TRUE(installer().status(Agent::codex).agentFound);
    EXPECT_FALSE(installer().status(Agent::gemini).agentFound);
}

TEST_F(SkillInstaller, OneInstallInTheSharedFolderServesCodexAndGemini)
{
    makeFolder(".codex");
    const QString folder = installer().install(Agent::codex, false);
    EXPECT_EQ(folder, path(".agents/skills/quillmere-mcp"));
    EXPECT_EQ(read(".agents/skills/quillmere-mcp/SKILL.md"), skill);
    EXPECT_FALSE(QFileInfo::exists(path(".agents/skills/quillmere-mcp/LICENSE"))) << "no licence in this build";
    // Comparing the whole listing, hidden names included, catches a leftover folder whatever it is
    // called.
    EXPECT_EQ(hidden(".agents/skills"), QStringList{"quillmere-mcp"}) << "no staging folder left";
    for (Agent agent : {Agent::codex, Agent::gemini}) {
        const auto status = installer().status(agent);
        EXPECT_EQ(status.state.kind, Kind::installed);
        EXPECT_TRUE(status.shared);
    }

    // Already current: nothing is written again.
    const QDateTime written = QFileInfo(path(".agents/skills/quillmere-mcp/SKILL.md")).lastModified();
    // Without write permission an ordinary user cannot create or swap a file in the folder, so a
    // needless copy would fail there. Overwriting SKILL.md in place would still work, which is why
    // its timestamp is compared too.
    QFile::setPermissions(path(".agents/skills/quillmere-mcp"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(installer().install(Agent::gemini, false), folder);
    // Write permission comes back before the comparison, since files in a folder without it could
    // not be deleted at cleanup.
    QFile::setPermissions(path(".agents/skills/quillmere-mcp"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(QFileInfo(path(".agents/skills/quillmere-mcp/SKILL.md")).lastModified(), written);

    // A build with a licence copies it byte for byte.
    installer("Licence text\n").install(Agent::claudeCode, false);
    EXPECT_EQ(read(".claude/skills/quillmere-mcp/LICENSE"), "Licence text\n");
}

// Two questions decide the kind: whether the name in the front matter is ours, and how the version
// compares. With 1.10 as ours, 1.4 gives an update, while 1.10.0 and 2 count as installed although
// their bytes differ. A matching name without a metadata version gives an update, and a missing or
// other name gives a different skill.
TEST_F(SkillInstaller, FoldersAreClassifiedByTheirSkillFile)
{
    const struct {
        const char* name;
        QByteArray file;
        Kind kind;
    } cases[] = {
        {"the resource copy without reading it", skill, Kind::installed},
        {"identical even without front matter", QByteArray(), Kind::installed},
        {"an older version", "---\nname: quillmere-mcp\nmetadata:\n  version: 1.4\n---\n", Kind::updateAvailable},
        {"the same version, written longer", "---\nname: quillmere-mcp\nmetadata:\n  version: 1.10.0\n---\nx", Kind::installed},
        {"a newer version keeps its edits", "---\nname: quillmere-mcp\nmetadata:\n  version: 2\n---\nmine", Kind::installed},
        {"a top-level version is ignored", "---\nname: quillmere-mcp\nversion: 9\n---\n", Kind::updateAvailable},
        {"quoted values", "---\nname: \"quillmere-mcp\"\nmetadata:\n  version: '1.10'\n---\nx", Kind::installed},
        {"another skill", "---\nname: someone-else\nmetadata:\n  version: 3\n---\n", Kind::differentVersion},
        {"no name at all", "# Notes\n", Kind::differentVersion},
        {"carriage returns hide the front matter", "---\r\nname: quillmere-mcp\r\n---\r\n", Kind::differentVersion},
    };
    for (const auto& c : cases) {
        // Each case starts without a .claude folder, so no earlier case can affect its result.
        QDir(path(".claude")).removeRecursively();
        // The empty case stands for "byte-identical": the resource copy is the file itself.
        const QByteArray bytes = c.file.isEmpty() ? QByteArray("plain text, no front matter\n") : c.file;
        writeSkill(".claude/skills/quillmere-mcp", bytes);
        // In the empty case the installer is given the same plain text that was written to disk.
        // That text has no name, so front matter alone would make it a different skill; the result
        // is installed only if equal bytes are accepted first.
        const AgentSkillInstaller subject("Quillmere", "quillmere-mcp", c.file.isEmpty() ? bytes : skill, std::nullopt,
                                          home.path());
        EXPECT_EQ(subject.status(Agent::claudeCode).state.kind, c.kind) << c.name;
    }

    // A dangling link occupies the name; its skill file cannot be read.
    QDir(path(".claude")).removeRecursively();
    makeFolder(".claude/skills");
    // QFileInfo::exists follows links and says no for a dangling one, so an existence check alone
    // would report notInstalled here. The expected kind lets an install go ahead without the
    // replace flag.
    ASSERT_TRUE(QFile::link(path("nowhere"), path(".claude/skills/quillmere-mcp")));
    EXPECT_EQ(installer().status(Agent::claudeCode).state.kind, Kind::updateAvailable);
}

TEST_F(SkillInstaller, FrontMatterAndVersionsAreReadByTheirSmallRules)
{
    const auto matter = AgentSkillInstaller::frontMatter(
        "---\n::name: first\nname: a:b\nmetadata:\n\tversion: \"1.2\"\n  other: x\n  version: 1.3\nmetadata:\n  x\n  version: 7\n---\nname: late\n");
    EXPECT_EQ(matter.name, QString("a:b"));
    EXPECT_EQ(matter.version, QString("1.3")) << "an indented line without a colon ends the metadata block";
    EXPECT_FALSE(AgentSkillInstaller::frontMatter("---").name.has_value()) << "one line is no front matter";
    EXPECT_EQ(AgentSkillInstaller::frontMatter("---\nname: open").name, QString("open")) << "an unclosed block counts";

    const auto compare = &AgentSkillInstaller::compare;
    // Versions are compared piece by piece as numbers, and missing pieces at the end count as 0,
    // so 1.2 equals 1.2.0.
    EXPECT_EQ(compare("1.2", "1.2.0"), std::strong_ordering::equal);
    EXPECT_EQ(compare("1.10", "1.9"), std::strong_ordering::greater);
    // The piece 2-beta is not a number, so this compares 1.0 with 1.1.
    EXPECT_EQ(compare("1.2-beta", "1.1"), std::strong_ordering::less) << "a suffixed piece counts as 0";
    // Empty pieces are dropped, not read as 0: otherwise 1..2 would be 1.0.2 and come before 1.2.
    EXPECT_EQ(compare("1..2", "1.2"), std::strong_ordering::equal);
    EXPECT_EQ(compare("+3", "-1"), std::strong_ordering::greater);
    EXPECT_EQ(compare("99999999999999999999", "0"), std::strong_ordering::equal) << "overflow counts as 0";
}

TEST_F(SkillInstaller, ACopyInAnAgentsOwnFolderIsReportedThereUntilTheSharedOneExists)
{
    makeFolder(".gemini");
    // Version 1.0 is older than 1.10, so the copy is reported as an update and not as installed.
    writeSkill(".gemini/config/skills/quillmere-mcp", "---\nname: quillmere-mcp\nmetadata:\n  version: 1.0\n---\n");
    auto status = installer().status(Agent::gemini);
    EXPECT_EQ(status.location, path(".gemini/config/skills/quillmere-mcp"));
    EXPECT_FALSE(status.shared);
    EXPECT_EQ(status.state.kind, Kind::updateAvailable);

    // The install goes to the shared folder and does not update the copy in Gemini's own folder.
    // From then on status looks at the shared copy, although the old one is still there.
    installer().install(Agent::gemini, false);
    status = installer().status(Agent::gemini);
    EXPECT_EQ(status.location, path(".agents/skills/quillmere-mcp"));
    EXPECT_EQ(status.state.kind, Kind::installed);
    EXPECT_TRUE(QFileInfo::exists(path(".gemini/config/skills/quillmere-mcp/SKILL.md"))) << "the other copy stays";
}

TEST_F(SkillInstaller, AClaudePluginThatProvidesTheSkillCountsOnlyWithoutASkillFolder)
{
    makeFolder(".claude/plugins");
    // Truncates on each call, so every registry text fully replaces the one before. The file is
    // closed when the lambda returns, ahead of the next status call.
    auto registry = [&](const QByteArray& text) {
        QFile file(path(".claude/plugins/installed_plugins.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // The plugin's own name, taken from before the @, is enough here: the install path leads
    // nowhere and still the skill counts as provided.
    registry(R"({"plugins": {"quillmere-mcp@market": [{"installPath": "/nowhere"}]}})");
    EXPECT_EQ(installer().status(Agent::claudeCode).state, (AgentSkillInstaller::State{Kind::plugin, "quillmere-mcp"}));

    // A plugin of another name counts through its contents, a skills/quillmere-mcp folder under
    // its install path. The text in SKILL.md plays no part, and the first entry, which has no
    // installPath, does not stop the search.
    writeSkill("plugin-cache/writer-tools/skills/quillmere-mcp", "anything");
    registry(QByteArray(R"({"plugins": {"@@writer-tools@market": [{"version": 1}, {"installPath": ")")
             + QFile::encodeName(path("plugin-cache/writer-tools")) + R"("}]}})");
    EXPECT_EQ(installer().status(Agent::claudeCode).state, (AgentSkillInstaller::State{Kind::plugin, "writer-tools"}));

    // A registry of the wrong shape, or one that is not JSON at all, reads as having no plugins
    // and raises no error.
    for (const QByteArray& broken : {QByteArray("[]"), QByteArray("{\"plugins\": []}"), QByteArray("not json")}) {
        registry(broken);
        EXPECT_EQ(installer().status(Agent::claudeCode).state.kind, Kind::notInstalled) << broken.constData();
    }

    registry(R"({"plugins": {"quillmere-mcp@market": []}})");
    installer().install(Agent::claudeCode, false);
    EXPECT_EQ(installer().status(Agent::claudeCode).state.kind, Kind::installed);
}

TEST_F(SkillInstaller, ADifferentSkillIsReplacedOnlyWhenAskedAndGoesToTheTrash)
{
    const QByteArray theirs = "---\nname: someone-else\n---\nTheir skill.\n";
    writeSkill(".claude/skills/quillmere-mcp", theirs);
    const QString refused = test::errorOf([&] { installer().install(Agent::claudeCode, false); });
    EXPECT_EQ(refused, "A different skill is already in " + path(".claude/skills/quillmere-mcp")
                           + ". Choose Replace to use this one.");
    EXPECT_EQ(read(".claude/skills/quillmere-mcp/SKILL.md"), theirs);

    // The data folder does not exist yet: the Trash is still made there, never in the working folder.
    ASSERT_FALSE(QFileInfo::exists(path("data")));
    const QString working = QDir::currentPath();
    // The working folder becomes the test's home, so a trash wrongly made from a relative path
    // would appear as home/files, which the last check looks for.
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    installer().install(Agent::claudeCode, true);
    QDir::setCurrent(working);
    EXPECT_EQ(read(".claude/skills/quillmere-mcp/SKILL.md"), skill);
    EXPECT_EQ(read("data/Trash/files/quillmere-mcp/SKILL.md"), theirs) << "the old folder is in the Trash";
    EXPECT_FALSE(QFileInfo::exists(path("files")));
}

TEST_F(SkillInstaller, WithoutATrashTheReplacedFolderMovesAsideHidden)
{
    writeSkill(".agents/skills/quillmere-mcp", "---\nname: other\n---\n");
    AgentSkillInstaller subject = installer();
    // A false result tells the installer that nothing was moved, so it must find another way to
    // clear the name without losing the old folder.
    subject.moveToTrash = [](const QString&) { return false; };
    subject.install(Agent::codex, true);
    EXPECT_EQ(read(".agents/skills/quillmere-mcp/SKILL.md"), skill);
    const QStringList names = hidden(".agents/skills");
    // Exactly two folders are expected: the new skill and the old one. The dot sorts first, so
    // names[0] is the folder moved aside.
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith(".quillmere-mcp-replaced-")) << names[0].toStdString();
    EXPECT_EQ(read(".agents/skills/" + names[0] + "/SKILL.md"), "---\nname: other\n---\n");
}

TEST_F(SkillInstaller, AFileSystemFailureIsReportedAndLeavesNoStagingFolder)
{
    // ~/.agents is a file, so its skills folder cannot be made.
    QFile blocker(path(".agents"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString error = test::errorOf([&] { installer().install(Agent::codex, false); });
    // Only the start of the message is compared, since the reason in the brackets comes from the
    // system.
    EXPECT_TRUE(error.startsWith("Couldn’t create the folder " + path(".agents/skills") + " (")) << error.toStdString();

    // The destination appears between the staging and the final move: the move refuses to replace it.
    AgentSkillInstaller racing = installer();
    const QString occupied = path(".claude/skills/quillmere-mcp");
    // The name matches but there is no version, so this counts as an update, and install goes
    // ahead without the replace flag.
    writeSkill(".claude/skills/quillmere-mcp", "---\nname: quillmere-mcp\n---\n");
    // The hook runs after staging and before the final move, which makes it the place to stage the
    // race. The folder it puts back is empty, and a plain POSIX rename would silently replace an
    // empty folder, so the refusal has to come from the installer's own way of moving.
    racing.moveToTrash = [&](const QString& folder) {
        // Moved away, then someone else puts a folder back at once.
        return QDir().rename(folder, path("elsewhere")) && QDir().mkpath(occupied);
    };
    const QString raced = test::errorOf([&] { racing.install(Agent::claudeCode, false); });
    EXPECT_TRUE(raced.startsWith("Couldn’t move the skill folder to")) << raced.toStdString();
    EXPECT_EQ(hidden(".claude/skills"), QStringList{"quillmere-mcp"}) << "the staging folder is removed";
}
