// The AI agents settings and the connection guide, driven offscreen over a real workspace and a
// private home folder, with pictures of each in every theme under test-output/agents/.

#include "agents/ui/AgentSettingsView.h"
#include "agents/ui/AgentSkillSection.h"
#include "agents/ui/ConnectionGuideSheet.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "providers/AgentStatus.h"
#include "support/PersonInput.h"
#include "support/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quillmere;
using agents::AgentSettingsView;
using agents::AgentSkillInstaller;
using agents::ConnectionGuideSheet;
using Section = AgentSettingsView::Section;

namespace {

// A skill file with its own front matter name. The replace tests plant a SKILL.md named
// someone-else in the same folder to get a row that offers Replace instead of Install.
const QByteArray skill = "---\nname: quillmere-mcp\nmetadata:\n  version: 2.0\n---\nUse list_projects.\n";
// Both picture tests loop over this list and put rawValue(theme) in the file name, so a theme
// added here gets its own picture from each.
constexpr StudioTheme themes[] = {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light};

// Catches what the view asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival. A test compares the whole list, so a second or stray opening fails
    // it too.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by its name, given as the string "open", so it must stay a slot
    // taking one QUrl. A rename still compiles, but no URL would arrive.
    void open(const QUrl& url) { urls << url; }
};

// Gives each test a workspace, a status following it, a private home and a connection check the
// test steers through holdCheck and failure. Tests find controls in host by object name and press
// them as a person would, then read the outcome from the controls, the stored settings or the
// disk. Flags that shape the window, such as trashReachable, must be set before view() builds it.
class AgentSetup : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the next line dereferences workspace.
        WorkspaceFixture::SetUp();
        status.follow(*workspace);
        // Saved before it is overwritten, for TearDown to put back. An unset variable reads as
        // empty and is restored as empty, which the XDG rules treat the same as unset.
        previousData = qgetenv("XDG_DATA_HOME");
        // The Trash lives under XDG_DATA_HOME, so replaced folders land in data/Trash/files inside
        // the private home, where the replace tests look, and not in the Trash of whoever runs the
        // tests.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.file("data")));
        // Takes the place of a real connection test and ignores both arguments. A coroutine lambda
        // reads its captures through the lambda object, so this is reachable only while the
        // callable holding it lives.
        check = [this](const QString&, const std::optional<QString>&) -> QCoro::Task<AgentConnectionCheck::Result> {
            // Counted before the first suspension, so each started check shows in the count
            // whatever becomes of its outcome.
            ++checks;
            // Makes every check suspend at least once, so a press returns with checking() still
            // true even when holdCheck is unset. The keyboard part of the test relies on this.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            // Waiting with co_await keeps the event loop running, so the test can go on clicking.
            // The coroutine resumes on the test's own thread, which is why a plain bool is enough.
            while (holdCheck)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Read after the hold, so the text in place when the check ends decides between
            // throwing and answering, not the text at the press.
            if (!failure.isEmpty())
                throw WorkspaceError(failure);
            co_return AgentConnectionCheck::Result{55, 3};
        };
    }
    void TearDown() override
    {
        // Both holds are released first, because an ASSERT that fails midway leaves them set and a
        // waiting install would then loop without end.
        installsHeld->store(false);
        holdCheck = false;
        qputenv("XDG_DATA_HOME", previousData);
        WorkspaceFixture::TearDown();
    }

    AgentSkillInstaller installer() const
    {
        // Rooted at the private home, so paths shown as ~/.claude or ~/.agents resolve inside the
        // temporary folder.
        AgentSkillInstaller made("Quillmere", "quillmere-mcp", skill, std::nullopt, home.path());
        // Overridden only to say no. Otherwise the installer's own answer stands and the replaced
        // folder really moves to the private Trash.
        if (!trashReachable)
            made.canMoveToTrash = [](const QString&) { return false; };
        // The hook blocks its thread, so the install has to run off the test's thread, or the test
        // could never reach the line that clears the flag. Hence the atomic. Capturing the shared
        // pointer by value keeps the flag alive as long as the hook, even past the fixture.
        made.beforeInstalling = [hold = installsHeld] {
            while (hold->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        return made;
    }
    // A view of one section in a window of the given palette, shown offscreen.
    AgentSettingsView* view(Section section, StudioTheme theme = StudioTheme::paper)
    {
        // A second call destroys the previous window and the view in it, so pointers obtained from
        // an earlier view() or child() must not be used afterwards.
        host = std::make_unique<QWidget>();
        host->resize(720, section == Section::all ? 980 : 420);
        studioAppearance(host.get(), StudioPalette{theme});
        auto* layout = new QVBoxLayout(host.get());
        auto* settings = new AgentSettingsView(*workspace, status, check, section);
        // Only the whole page gets the skill section, so the agentSkill names can be found only
        // after view(Section::all).
        if (section == Section::all)
            settings->setSkillSection(new agents::AgentSkillSection(installer()));
        // The view is made without a parent. Adding it to the layout makes it a child of host,
        // which then owns it.
        layout->addWidget(settings);
        // isVisible() is true only when the window itself is shown, so every visibility check in
        // the tests depends on this.
        host->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. The same goes for child().
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return settings;
    }
    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = host->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const QString& name) const { return child<QLabel>(name)->text(); }
    // A failing ASSERT leaves only click(), not the test that called it, so the name is printed to
    // tell which press went wrong.
    void click(const QString& name) const { ASSERT_TRUE(test::clickOn(child<QAbstractButton>(name))) << name.toStdString(); }
    // Only a stored JSON true counts. A missing key gives false, and so does any other kind of
    // value.
    bool setting(const QString& key) const { return workspace->settings().value(key) == QJsonValue(true); }
    void save(const QString& name) const
    {
        EXPECT_TRUE(host->grab().save(QDir(test::outputFolder("agents")).filePath(name)));
    }

    agents::AgentStatus status;
    test::TempFolder home;
    QByteArray previousData;
    agents::ConnectionCheck check;
    int checks = 0;
    // While set, a connection test or an install runs on without ending, so a test can act
    // while it runs however fast the machine.
    bool holdCheck = false;
    std::shared_ptr<std::atomic<bool>> installsHeld = std::make_shared<std::atomic<bool>>(false);
    // Empty lets the check succeed. Any other text is thrown as a WorkspaceError, and the failure
    // label has to end with it.
    QString failure;
    // Declared after status, home and check, so it is destroyed before them and the view never
    // outlives what it was built from.
    std::unique_ptr<QWidget> host;
    bool trashReachable = true;
};

} // namespace

TEST_F(AgentSetup, WithAccessUnsetEverythingThatNeedsItIsOffAndDisabled)
{
    view(Section::all);
    EXPECT_FALSE(child<QAbstractButton>("agentSettings.access")->isChecked());
    for (const char* name : {"agentSettings.credentials", "agentSettings.posting"}) {
        EXPECT_FALSE(child<QAbstractButton>(name)->isChecked()) << name;
        EXPECT_FALSE(child<QAbstractButton>(name)->isEnabled()) << name;
    }
    EXPECT_EQ(text("agentSettings.accessStatus"), "Turn on agent access to set permissions and test your connection.");
    EXPECT_FALSE(child("agentSettings.test")->isEnabled());
    EXPECT_FALSE(child("agentSettings.saveConnection")->isEnabled());
    EXPECT_FALSE(child("agentSettings.result")->isVisible());
    EXPECT_FALSE(child("agentSettings.failure")->isVisible());
    // The page opens with Claude chosen.
    EXPECT_EQ(child<StudioSegmentedControl>("agentSettings.client")->selection().toString(), "claude");
    // Shown although disabled: the button belongs to the Claude choice, and access being off only
    // greys it. Choosing Codex hides it.
    EXPECT_TRUE(child("agentSettings.saveConnection")->isVisible());
}

TEST_F(AgentSetup, SwitchesAreStoredAtOnceAndAccessOffKeepsTheOtherTwo)
{
    view(Section::access);
    click("agentSettings.access");
    EXPECT_TRUE(setting("mcpEnabled"));
    EXPECT_EQ(text("agentSettings.accessStatus"), "Connected local agents can read and edit this workspace.");
    click("agentSettings.posting");
    click("agentSettings.credentials");
    EXPECT_TRUE(setting("mcpAllowPosting"));
    EXPECT_TRUE(setting("mcpAllowCredentialSetup"));

    // Planted straight into status without running a check, so there is a verified connection for
    // the switch to clear.
    status.setVerifiedAgentConnection(AgentConnectionCheck::Result{55, 1});
    click("agentSettings.access");
    EXPECT_FALSE(setting("mcpEnabled"));
    EXPECT_TRUE(setting("mcpAllowPosting")) << "switching access off leaves the permissions as they were";
    EXPECT_TRUE(child<QAbstractButton>("agentSettings.posting")->isChecked());
    EXPECT_FALSE(child("agentSettings.posting")->isEnabled());
    EXPECT_FALSE(status.verifiedAgentConnection().has_value());

    // Another window or agent changing the setting shows here too.
    workspace->set("mcpEnabled", true);
    // Read right after set() with no wait, so the switch has to follow the setting within that
    // call.
    EXPECT_TRUE(child<QAbstractButton>("agentSettings.access")->isChecked());
}

TEST_F(AgentSetup, ATestShowsItsCountsRunsOnceAndIsForgottenWhenAccessChanges)
{
    workspace->set("mcpEnabled", true);
    auto* settings = view(Section::test);
    // Set before the press, so the second press below surely falls inside the running test.
    holdCheck = true;
    click("agentSettings.test");
    EXPECT_TRUE(settings->checking());
    EXPECT_TRUE(child("agentSettings.testing")->isVisible());
    // A second press while the test runs finds the button off.
    ASSERT_TRUE(test::clickOnTurnedOff(child("agentSettings.test")));
    EXPECT_TRUE(settings->checking());
    holdCheck = false;
    ASSERT_TRUE(test::waitUntil([&] { return !settings->checking(); }));
    EXPECT_EQ(checks, 1) << "a second press while testing starts nothing";
    EXPECT_EQ(child<StudioIconLabel>("agentSettings.result")->text(), "Quillmere answered. 55 tools available. Projects read: 3.");
    EXPECT_TRUE(child("agentSettings.result")->isVisible());
    EXPECT_EQ(status.verifiedAgentConnection(), (AgentConnectionCheck::Result{55, 3}));

    workspace->set("mcpEnabled", false);
    EXPECT_FALSE(child("agentSettings.result")->isVisible());
    // Off alone could merely hide the result. Switching on again shows that it was forgotten.
    workspace->set("mcpEnabled", true);
    EXPECT_FALSE(child("agentSettings.result")->isVisible()) << "no result until the next test";

    failure = "The local MCP server didn’t respond in time.";
    click("agentSettings.test");
    ASSERT_TRUE(test::waitUntil([&] { return !settings->checking(); }));
    EXPECT_TRUE(child("agentSettings.failure")->isVisible());
    EXPECT_TRUE(text("agentSettings.failure").endsWith(failure));

    // Pressed from the keyboard, the button is off while the test runs and has the keys again after.
    QWidget* button = child("agentSettings.test");
    // Keyboard focus needs an active window, so the test waits for activation before tabbing to
    // the button.
    host->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == host.get(); }));
    ASSERT_TRUE(test::tabTo(button));
    ASSERT_TRUE(test::pressKey(button, Qt::Key_Space));
    EXPECT_TRUE(settings->checking());
    ASSERT_TRUE(test::waitUntil([&] { return !settings->checking(); }));
    // Disabling the focused button makes Qt move the focus on, so the view has to hand it back.
    // That may come a moment after checking() turns false, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return button->hasFocus(); }, 2000)) << "the keys went to another control";

    // Access switched off while a test runs: its outcome is dropped.
    failure.clear();
    click("agentSettings.test");
    workspace->set("mcpEnabled", false);
    // Access is on again by the time the check ends, so looking at the current setting is not
    // enough: the view has to notice that it changed in between.
    workspace->set("mcpEnabled", true);
    ASSERT_TRUE(test::waitUntil([&] { return !settings->checking(); }));
    EXPECT_FALSE(child("agentSettings.result")->isVisible());
}

TEST_F(AgentSetup, CodexShowsTheCommandToCopy)
{
    view(Section::client);
    auto* client = child<StudioSegmentedControl>("agentSettings.client");
    ASSERT_TRUE(test::clickOn(client->segments()[1]));
    EXPECT_FALSE(child("agentSettings.saveConnection")->isVisible());
    EXPECT_EQ(child<QLabel>("agentSettings.command")->toolTip(), AgentSettingsView::command());
    // An absolute path, so the command does not depend on the folder the agent starts it from.
    EXPECT_TRUE(AgentSettingsView::command().startsWith('/'));
    click("agentSettings.command.copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), AgentSettingsView::command());
    click("agentSettings.argument.copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "--mcp");
}

TEST_F(AgentSetup, SavingTheProjectConnectionReportsThroughTheWorkspace)
{
    workspace->set("mcpEnabled", true);
    auto* settings = view(Section::client);
    test::TempFolder project;
    QString chosen;
    // Captured by reference, so assigning chosen later changes the answer. While it is still empty
    // the chooser counts as cancelled.
    settings->chooseFolder = [&] { return chosen; };
    settings->confirmReplace = [] { return false; };

    click("agentSettings.saveConnection");
    EXPECT_FALSE(QFile::exists(project.file(".mcp.json"))) << "cancelling the chooser writes nothing";
    EXPECT_FALSE(workspace->notice().has_value());

    chosen = project.path();
    click("agentSettings.saveConnection");
    EXPECT_EQ(workspace->notice(), QString("Project connection saved"));
    QFile file(project.file(".mcp.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(file.readAll()).object()["mcpServers"].toObject()["quillmere"].toObject();
    EXPECT_EQ(entry["command"].toString(), AgentSettingsView::command());
    // The same entry is already there, so the second save reports that instead of saving again.
    click("agentSettings.saveConnection");
    EXPECT_EQ(workspace->notice(), QString("Project already connects to native Quillmere"));

    // Closed first, because a QFile that is already open cannot be opened again in another mode.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON, but an array where an object is needed, so this tests the shape of the file and
    // not just its syntax.
    file.write("[]");
    file.close();
    click("agentSettings.saveConnection");
    EXPECT_EQ(workspace->error(), QString("The existing .mcp.json is not a valid configuration."));
}

TEST_F(AgentSetup, SkillRowsInstallReplaceAndShowTheFolder)
{
    // This folder makes Codex count as present. Its caption therefore lacks the "Not found on this
    // computer" that Claude Code's row shows.
    QDir().mkpath(home.file(".codex"));
    view(Section::all);
    EXPECT_EQ(text("agentSkill.claudeCode.caption"), "Not found on this computer · ~/.claude/skills/quillmere-mcp");
    EXPECT_EQ(text("agentSkill.codex.caption"), "~/.agents/skills/quillmere-mcp · shared with Gemini CLI");
    EXPECT_EQ(child<QAbstractButton>("agentSkill.codex.action")->text(), "Install");
    EXPECT_EQ(child<QAbstractButton>("agentSkill.claudeCode.action")->accessibleName(),
              "Install the Quillmere skill for Claude Code");

    // The install is held while the other rows are read.
    installsHeld->store(true);
    click("agentSkill.codex.action");
    EXPECT_TRUE(child("agentSkill.codex.progress")->isVisible());
    EXPECT_FALSE(child("agentSkill.gemini.action")->isEnabled()) << "one install at a time";
    installsHeld->store(false);
    ASSERT_TRUE(test::waitUntil([&] { return child("agentSkill.codex.installed")->isVisible(); }));
    // Codex and Gemini CLI share ~/.agents/skills, so the one install marks both rows.
    EXPECT_TRUE(child("agentSkill.gemini.installed")->isVisible());
    EXPECT_TRUE(child("agentSkill.sessionNote")->isVisible());

    // A different skill where Claude Code's install goes: Cancel changes nothing, Replace trashes it.
    QDir().mkpath(home.file(".claude/skills/quillmere-mcp"));
    QFile theirs(home.file(".claude/skills/quillmere-mcp/SKILL.md"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("---\nname: someone-else\n---\n");
    theirs.close();
    // The files were written behind the section's back, so it has to read the disk again before
    // the row can change.
    child<agents::AgentSkillSection>("agentSkill")->reload();
    EXPECT_TRUE(child("agentSkill.claudeCode.different")->isVisible());
    EXPECT_EQ(child<QAbstractButton>("agentSkill.claudeCode.action")->text(), "Replace…");
    // Cancel goes first: it must leave the row offering Replace, or the second round would have no
    // alert to answer.
    for (const char* answer : {"agentSkill.replaceAlert.cancel", "agentSkill.replaceAlert.replace"}) {
        click("agentSkill.claudeCode.action");
        QMessageBox* alert = nullptr;
        // The assignment inside the condition is intended. It keeps the alert once found and ends
        // the wait. The alert has to open without blocking, since exec() would keep click() from
        // returning.
        ASSERT_TRUE(test::waitUntil([&] { return (alert = host->findChild<QMessageBox*>("agentSkill.replaceAlert")); }));
        EXPECT_EQ(alert->informativeText(), "The existing folder moves to the Trash.");
        ASSERT_TRUE(test::clickOn(alert->findChild<QAbstractButton*>(answer)));
        // Waits until the old alert is gone, or the next round could find that one instead of its
        // own.
        ASSERT_TRUE(test::waitUntil([&] { return !host->findChild<QMessageBox*>("agentSkill.replaceAlert"); }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return child("agentSkill.claudeCode.installed")->isVisible(); }));
    EXPECT_TRUE(QFile::exists(home.file("data/Trash/files/quillmere-mcp/SKILL.md")));

    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    click("agentSkill.reveal");
    // Removed while opened still exists, so no later file URL is sent to a destroyed object.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(home.file(".claude/skills/quillmere-mcp"))});
    save("agent-settings-installed.png");
}

TEST_F(AgentSetup, ReplacingWithoutAReachableTrashSaysTheOldFolderIsKeptAside)
{
    // Must come before view(), because installer() reads it once while the page is built.
    trashReachable = false;
    QDir().mkpath(home.file(".claude/skills/quillmere-mcp"));
    QFile theirs(home.file(".claude/skills/quillmere-mcp/SKILL.md"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("---\nname: someone-else\n---\n");
    theirs.close();
    view(Section::all);
    click("agentSkill.claudeCode.action");
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (alert = host->findChild<QMessageBox*>("agentSkill.replaceAlert")); }));
    EXPECT_EQ(alert->informativeText(), "The existing folder is kept beside the new one as a hidden folder.");
    ASSERT_TRUE(test::clickOn(alert->findChild<QAbstractButton*>("agentSkill.replaceAlert.replace")));
    ASSERT_TRUE(test::waitUntil([&] { return child("agentSkill.claudeCode.installed")->isVisible(); }));
    EXPECT_FALSE(QFile::exists(home.file("data/Trash/files/quillmere-mcp/SKILL.md")));
    // The kept folder's name starts with a dot, so QDir leaves it out unless Hidden is asked for.
    // The pattern covers an ending that the test does not know.
    const QStringList aside = QDir(home.file(".claude/skills")).entryList({".quillmere-mcp-replaced-*"}, QDir::Dirs | QDir::Hidden);
    // ASSERT, because first() below needs a non-empty list.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QFile::exists(home.file(".claude/skills/") + aside.first() + "/SKILL.md"));
}

TEST_F(AgentSetup, TheGuideWalksThreeStepsAndKeepsTheCopiedQuestion)
{
    // A dialog and not a plain widget, since the test closes the sheet with Escape, which QDialog
    // handles by rejecting.
    host = std::make_unique<QDialog>();
    studioAppearance(host.get(), StudioPalette{StudioTheme::paper});
    host->resize(580, 550);
    auto* layout = new QVBoxLayout(host.get());
    auto* guide = new ConnectionGuideSheet(*workspace, status, check, "List my Quillmere projects.");
    layout->addWidget(guide);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));

    EXPECT_EQ(text("connectionGuide.step"), "Step 1 of 3  ·  Workspace access");
    EXPECT_EQ(text("connectionGuide.heading"), "Choose what your agent can do");
    EXPECT_FALSE(child("connectionGuide.back")->isVisible());
    EXPECT_EQ(child<QAbstractButton>("connectionGuide.primary")->text(), "Continue");

    // Return presses Continue.
    ASSERT_TRUE(test::pressKey(host.get(), Qt::Key_Return));
    EXPECT_EQ(guide->step(), ConnectionGuideSheet::Step::client);
    // Access is still off at this point, so the client step shows the reminder. After the switch
    // is turned on, the same step comes up without it.
    EXPECT_TRUE(child("connectionGuide.reminder")->isVisible());
    click("connectionGuide.back");
    ASSERT_TRUE(test::clickOn(guide->section(ConnectionGuideSheet::Step::access)->findChild<QAbstractButton*>("agentSettings.access")));
    EXPECT_TRUE(setting("mcpEnabled")) << "the guide's switch is the setting itself";
    click("connectionGuide.primary");
    EXPECT_FALSE(child("connectionGuide.reminder")->isVisible());
    click("connectionGuide.primary");
    EXPECT_EQ(text("connectionGuide.step"), "Step 3 of 3  ·  Try it out");
    EXPECT_EQ(child<QAbstractButton>("connectionGuide.primary")->text(), "Done");

    // Puts other text on the clipboard first, so the match below proves that the button copied the
    // question.
    QGuiApplication::clipboard()->setText("something else");
    click("connectionGuide.copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "List my Quillmere projects.");
    // Leaving the last step and coming back must not reset the button, which still reads Copied.
    click("connectionGuide.back");
    click("connectionGuide.primary");
    EXPECT_EQ(child<QAbstractButton>("connectionGuide.copy")->text(), "Copied");

    for (StudioTheme theme : themes) {
        // Recolours the sheet already on screen, so these pictures also show a theme change on a
        // live window. The settings pictures build a new window per theme instead.
        studioAppearance(host.get(), StudioPalette{theme});
        save("connection-guide-verify-" + rawValue(theme) + ".png");
    }
    // Escape closes the sheet from any step.
    ASSERT_TRUE(test::pressKey(host.get(), Qt::Key_Escape));
    EXPECT_FALSE(host->isVisible());
}

TEST_F(AgentSetup, PicturesOfTheSettingsInEachTheme)
{
    workspace->set("mcpEnabled", true);
    for (StudioTheme theme : themes) {
        auto* settings = view(Section::all, theme);
        // Run so that the picture includes a result line. The wait below keeps the testing state
        // out of it.
        settings->testConnection();
        ASSERT_TRUE(test::waitUntil([&] { return !settings->checking(); }));
        save("agent-settings-" + rawValue(theme) + ".png");
    }
}

#include "AgentSetupViewTest.moc"
