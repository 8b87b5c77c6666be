// The "Ask my agent" panel in the real window, driven as a writer drives it: Shift+Ctrl+K opens it,
// the words are typed into the focused box and Ctrl+Return sends them to a fake Codex installed
// where the real one would be (a real child process); the reply shows as it comes, the history
// menu is clicked for real, and closing the panel stops a reply. Pictures go to
// test-output/assistant/.
#include "agents/AgentChatSession.h"
#include "agents/ui/AgentChatConversationView.h"
#include "agents/ui/AgentChatSheet.h"
#include "agents/ui/StudioAgentMark.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/theme/QuillmereTypography.h"
#include "pages/WorkspacePage.h"
#include "providers/AgentStatus.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"
#include "workspace/WorkspaceDatabase.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

class AgentChatPanel : public test::ShownWindowTest {
protected:
    void SetUp() override
    {
        qputenv("HOME", home.path().toUtf8());
        test::ShownWindowTest::SetUp();
        // Codex is installed where it is looked for; Claude is not.
        QDir().mkpath(home.file(QStringLiteral(".npm-global/bin")));
        QFile::copy(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/fake-agents/fake-agent.sh"), codex());
        QFile::setPermissions(codex(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        services->connectionCheck = [](const QString&, const std::optional<QString>&) -> QCoro::Task<AgentConnectionCheck::Result> {
            co_return AgentConnectionCheck::Result{7, 1};
        };
        ws->set(QStringLiteral("mcpEnabled"), true);
        ASSERT_TRUE(test::waitUntil([&] { return services->agentStatus().verifiedAgentConnection().has_value(); }));
    }
    void TearDown() override
    {
        test::ShownWindowTest::TearDown();
        qputenv("HOME", savedHome);
    }
    QString codex() const { return home.file(QStringLiteral(".npm-global/bin/codex")); }
    void codexFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(home.file(QStringLiteral(".npm-global/bin/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    AgentChatSheet* sheet() const
    {
        for (auto* found : QApplication::allWidgets()) {
            if (auto* chat = qobject_cast<AgentChatSheet*>(found); chat && chat->isVisible())
                return chat;
        }
        return nullptr;
    }
    // Opens the panel with its keys and waits for the box to take the focus.
    AgentChatSheet* open()
    {
        window->activateWindow();
        QTest::qWaitForWindowActive(window.get());
        if (::testing::AssertionResult pressed = test::pressKey(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
            !pressed) {
            ADD_FAILURE() << pressed.message();
            return nullptr;
        }
        AgentChatSheet* shown = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return (shown = sheet()) != nullptr; }));
        if (!shown)
            return nullptr;
        QTest::qWaitForWindowExposed(shown->window());
        shown->window()->activateWindow();
        EXPECT_TRUE(test::waitUntil([&] { return shown->input()->hasFocus(); })) << "the box takes the focus";
        return shown;
    }
    void picture(AgentChatSheet* panel, const char* name) const
    {
        QApplication::processEvents();
        panel->window()->grab().save(test::outputFolder(QStringLiteral("assistant")) + QLatin1Char('/') + QLatin1String(name));
    }
    QLabel* label(AgentChatSheet* panel, const QString& name) const { return panel->findChild<QLabel*>(name); }
    QStringList menuItems(QMenu* menu) const
    {
        QStringList items;
        for (QAction* action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return items;
    }

    test::TempFolder home;
    QByteArray savedHome = qgetenv("HOME");
};

TEST_F(AgentChatPanel, AWriterAsksAndReadsTheReplyAsItComes)
{
    AgentChatSheet* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(panel->window()->width(), 1280);
    EXPECT_LE(panel->window()->height(), 720);
    const QList<QAbstractButton*> tries = panel->findChildren<QAbstractButton*>(QStringLiteral("agentChat.tryAsking.prompt"));
    ASSERT_EQ(tries.size(), 4);
    EXPECT_EQ(tries.first()->text(), QStringLiteral("Which ideas would make good newsletters?"));
    EXPECT_TRUE(tries.first()->isEnabled());
    EXPECT_FALSE(panel->sendButton()->isEnabled()) << "nothing typed yet";
    EXPECT_FALSE(panel->newChatButton()->isEnabled());
    picture(panel, "agent-chat-new.png");

    codexFile(QStringLiteral("mode"), "stream");
    codexFile(QStringLiteral("stream"), "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Reading your drafts first.\"}}\n"
                                        "{\"type\":\"turn.started\"}\n{\"type\":\"turn.started\"}\n");
    codexFile(QStringLiteral("reply"), "Your draft about mornings is closest to ready.");
    ASSERT_TRUE(test::typeText(panel->input(), QStringLiteral("Which draft is closest?")));
    EXPECT_TRUE(window->dirty()) << "typed words are unsaved writing";
    EXPECT_TRUE(test::waitUntil([&] { return panel->sendButton()->isEnabled(); }));
    ASSERT_TRUE(test::pressKey(panel->input(), Qt::Key_Return, Qt::ControlModifier));

    ASSERT_TRUE(test::waitUntil([&] { return panel->stopButton()->isVisible(); }));
    EXPECT_EQ(panel->input()->toPlainText(), QString());
    EXPECT_FALSE(window->dirty());
    auto* rows = panel->conversation()->entries();
    ASSERT_TRUE(test::waitUntil([&] { return rows->rowCount() == 2; }, 10000)) << "the reply shows while it comes";
    EXPECT_EQ(rows->rows()[1].text, QStringLiteral("Reading your drafts first."));
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("agentChat.waiting"))->isVisible());
    picture(panel, "agent-chat-streaming.png");

    ASSERT_TRUE(test::waitUntil([&] { return panel->sendButton()->isVisible(); }, 20000));
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->rows()[0].heading, QStringLiteral("You"));
    EXPECT_EQ(rows->rows()[1].heading, QStringLiteral("Codex"));
    EXPECT_EQ(rows->rows()[1].text, QStringLiteral("Your draft about mornings is closest to ready."));
    EXPECT_TRUE(panel->recentButton()->isVisible()) << "recent prompts move to the control row";
    EXPECT_TRUE(panel->newChatButton()->isEnabled());
    picture(panel, "agent-chat-answered.png");

    // "New chat" from the keyboard: the fixed prompts and the recent one are offered again.
    ASSERT_TRUE(test::tabTo(panel->newChatButton()));
    ASSERT_TRUE(test::pressKey(panel->newChatButton(), Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return panel->findChild<QWidget*>(QStringLiteral("agentChat.recentPrompts")) != nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return panel->input()->hasFocus(); }));
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("agentChat.recentPrompts"))
                  ->findChildren<QAbstractButton*>().first()->text(),
              QStringLiteral("Which draft is closest?"));
}

TEST_F(AgentChatPanel, PartOfAReplyIsSelectedWithTheKeysOrTheMouseAndCopied)
{
    const QString reply = QStringLiteral("Tide tables turn at noon. Ferries wait for the high water.");
    codexFile(QStringLiteral("reply"), reply.toUtf8());
    AgentChatSheet* panel = open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::typeText(panel->input(), QStringLiteral("When is the tide?")));
    ASSERT_TRUE(test::pressKey(panel->input(), Qt::Key_Return, Qt::ControlModifier));
    AgentChatConversationView* conversation = panel->conversation();
    ASSERT_TRUE(test::waitUntil([&] { return panel->sendButton()->isVisible() && conversation->entries()->rowCount() == 2; }, 20000));
    const auto cardText = [&] { return conversation->findChild<QPlainTextEdit*>(QStringLiteral("agentChat.cardText")); };

    // Keys: to the reply, Return opens its text, Shift+Right takes the first word, Ctrl+C copies it.
    ASSERT_TRUE(test::tabTo(conversation));
    while (conversation->currentIndex().row() != 1)
        ASSERT_TRUE(test::pressKey(conversation, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(conversation, Qt::Key_Return));
    ASSERT_TRUE(test::waitUntil([&] { return cardText() != nullptr; }));
    QPlainTextEdit* text = cardText();
    ASSERT_TRUE(test::waitForFocus(text));
    EXPECT_TRUE(text->isReadOnly());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(test::pressKey(text, Qt::Key_Right, Qt::ShiftModifier));
    ASSERT_TRUE(test::pressKey(text, Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Tide"));
    picture(panel, "agent-chat-selected-by-keys.png");
    ASSERT_TRUE(test::pressKey(text, Qt::Key_Escape));
    ASSERT_TRUE(test::waitUntil([&] { return cardText() == nullptr; }));
    ASSERT_TRUE(test::waitForFocus(conversation));
    EXPECT_TRUE(sheet()) << "Escape closes the card, not the panel";
    ASSERT_TRUE(test::pressKey(conversation, Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), reply) << "the closed card copies whole";

    // Mouse: a drag across "Tide tables" in the painted card selects those words at once.
    const QRect card = conversation->visualRect(conversation->entries()->index(1));
    const QFontMetrics body(QuillmereTypography::interfaceFont(13));
    const int textTop = card.top() + 12 + std::max(QFontMetrics(QuillmereTypography::interfaceFont(11, QFont::DemiBold)).height(), 16) + 5;
    const QPoint from(card.left() + 12 + 1, textTop + body.height() / 2);
    const QPoint to(card.left() + 12 + body.horizontalAdvance(QStringLiteral("Tide tables")) + 1, from.y());
    ASSERT_TRUE(test::dragAcross(conversation->viewport(), from, to));
    ASSERT_TRUE(test::waitUntil([&] { return cardText() != nullptr; }));
    ASSERT_TRUE(test::waitForFocus(cardText()));
    EXPECT_EQ(cardText()->textCursor().selectedText(), QStringLiteral("Tide tables"));
    ASSERT_TRUE(test::pressKey(cardText(), Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Tide tables"));
    picture(panel, "agent-chat-selected-by-mouse.png");

    // Tab leaves the card for the next control rather than opening the next card.
    ASSERT_TRUE(test::pressKey(cardText(), Qt::Key_Tab));
    ASSERT_TRUE(test::waitUntil([&] { return cardText() == nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus != conversation && !conversation->isAncestorOf(focus);
    }));
}

TEST_F(AgentChatPanel, TheHistoryMenuOffersDeletingEverythingWhenOnlyOtherProjectsHaveChats)
{
    StudioAgentConversation elsewhere;
    elsewhere.entries << StudioAgentConversation::Entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), AgentChatRole::you,
                                                        QStringLiteral("Elsewhere"), std::nullopt, {}};
    ws->database()->saveAgentChat(elsewhere, QStringLiteral("another-project"), true);
    AgentChatSheet* panel = open();
    ASSERT_NE(panel, nullptr);

    bool opened = test::withOpenMenu([&] { EXPECT_TRUE(test::clickOn(panel->historyButton())); },
                                     [&](QMenu* menu) {
                                         EXPECT_EQ(menuItems(menu), (QStringList{QStringLiteral("No chats in this project"), QStringLiteral("—"),
                                                                                 QStringLiteral("Delete all chat history…")}));
                                         EXPECT_TRUE(test::clickOpenMenuItem(QStringLiteral("Delete all chat history…")));
                                     });
    ASSERT_TRUE(opened);
    QMessageBox* confirm = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (confirm = panel->findChild<QMessageBox*>(QStringLiteral("agentChat.confirmDeletion"))) != nullptr && confirm->isVisible(); }));
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete all chat history?"));
    EXPECT_EQ(confirm->informativeText(), QStringLiteral("This permanently removes saved chats and recent prompts for every project in this workspace."));
    picture(panel, "agent-chat-delete-all.png");
    ASSERT_TRUE(test::clickOn(confirm->findChild<QPushButton*>(QStringLiteral("agentChat.confirmDeletion.delete"))));
    ASSERT_TRUE(test::waitUntil([&] { return !ws->database()->hasAgentChats(); }));

    opened = test::withOpenMenu([&] { EXPECT_TRUE(test::clickOn(panel->historyButton())); },
                                [&](QMenu* menu) { EXPECT_EQ(menuItems(menu), QStringList{QStringLiteral("No chats in this project")}); });
    EXPECT_TRUE(opened);
}

TEST_F(AgentChatPanel, ClosingThePanelStopsTheReplyAndReopeningSaysSo)
{
    codexFile(QStringLiteral("mode"), "hang");
    AgentChatSheet* panel = open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::typeText(panel->input(), QStringLiteral("Take your time")));
    ASSERT_TRUE(test::pressKey(panel->input(), Qt::Key_Return, Qt::ControlModifier));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(home.file(QStringLiteral(".npm-global/bin/pid"))); }, 10000));
    ASSERT_TRUE(test::pressKey(panel->window(), Qt::Key_Escape));
    ASSERT_TRUE(test::waitUntil([&] { return sheet() == nullptr; }));

    panel = open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel->sendButton()->isVisible(); }, 10000));
    auto* error = panel->findChild<QWidget*>(QStringLiteral("agentChat.error"));
    ASSERT_TRUE(test::waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->findChild<QLabel*>()->text(), QStringLiteral("Stopped."));
    EXPECT_EQ(panel->conversation()->entries()->rowCount(), 1) << "the question stays, no reply";
    picture(panel, "agent-chat-stopped.png");
}

TEST_F(AgentChatPanel, TheNoteAndStatusLineSayWhatStandsInTheWay)
{
    AgentChatSheet* panel = open();
    ASSERT_NE(panel, nullptr);
    QLabel* note = label(panel, QStringLiteral("agentChat.note"));
    EXPECT_EQ(note->text(), QStringLiteral("Messages and project content your agent reads go to its provider."));
    panel->input()->setPlainText(QString(4001, QLatin1Char('a')));
    ASSERT_TRUE(test::waitUntil([&] { return note->text() == QStringLiteral("Keep your message to 4,000 characters."); }));
    EXPECT_FALSE(panel->sendButton()->isEnabled());
    picture(panel, "agent-chat-too-long.png");

    // Claude is not installed: the status line says so and nothing can be sent.
    panel->input()->setPlainText(QStringLiteral("Short again"));
    ASSERT_TRUE(test::waitUntil([&] { return panel->sendButton()->isEnabled(); }));
    panel->findChild<StudioChoicePicker*>(QStringLiteral("agentChat.agent"))->pick(QStringLiteral("claude"));
    QLabel* status = label(panel, QStringLiteral("agentChat.status"));
    ASSERT_TRUE(test::waitUntil([&] { return status->isVisible(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Install and sign in to Claude to send a message."));
    EXPECT_FALSE(panel->sendButton()->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] {
        for (QWidget* group : panel->findChildren<QWidget*>(QStringLiteral("agentChat.tryAsking")))
            if (group->isVisible())
                return !group->isEnabled();
        return false;
    })) << "the prompt buttons wait for an agent that can answer";
    picture(panel, "agent-chat-not-installed.png");
}

TEST_F(AgentChatPanel, WordsLeftInTheBoxAreAskedAboutBeforeTheyCouldBeLost)
{
    AgentChatSheet* panel = open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::typeText(panel->input(), QStringLiteral("half a thought")));
    ASSERT_TRUE(test::pressKey(panel->window(), Qt::Key_Escape));
    ASSERT_TRUE(test::waitUntil([&] { return sheet() == nullptr; }));

    // Leaving for another page asks, naming the chat's words; keeping them keeps them in the box.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* library = window->findChild<QAbstractButton*>(QStringLiteral("page.") + rawValue(WorkspacePage::library));
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(test::clickOn(library));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() != nullptr; }));
    EXPECT_EQ(window->guardDialog()->informativeText(), QStringLiteral("This chat message has unsaved changes."));
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep"))));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->input()->toPlainText(), QStringLiteral("half a thought"));

    // The program ends with nobody to ask (a signal keeps every editor's copy); the next run has
    // the words back in the project's chat box, still unsaved.
    services->recoveryCopies().keepAll();
    window.reset();
    window = std::make_unique<WorkspaceWindow>(*ws, *services);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->dirty());
    panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->input()->toPlainText(), QStringLiteral("half a thought"));
}

TEST(StudioAgentMark, CodexOnGraphiteStandsOnAWhiteCircleAndClaudeInItsOrange)
{
    const auto painted = [](StudioChatAgent agent, StudioTheme theme) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        StudioPalette palette;
        palette.theme = theme;
        StudioAgentMark::paint(painter, QRectF(0, 0, 64, 64), agent, palette);
        return image;
    };
    // Just inside the circle's top, outside the mark drawn at three quarters.
    EXPECT_EQ(painted(StudioChatAgent::codex, StudioTheme::graphite).pixelColor(32, 3), QColor(Qt::white));
    EXPECT_EQ(painted(StudioChatAgent::codex, StudioTheme::paper).pixelColor(32, 3).alpha(), 0);
    bool orange = false;
    const QImage claude = painted(StudioChatAgent::claude, StudioTheme::paper);
    for (int y = 0; y < 64 && !orange; ++y)
        for (int x = 0; x < 64 && !orange; ++x)
            orange = claude.pixelColor(x, y) == QColor(217, 119, 87);
    EXPECT_TRUE(orange);
}

// A reply's lines break between words; a card is as tall as those lines. Ten words of which two
// never fit on one line take ten lines, where breaking inside words would take about seven.
TEST(AgentChatCards, LinesBreakBetweenWords)
{
    AgentChatConversationView view;
    const QFontMetrics body(QuillmereTypography::interfaceFont(13));
    const QFontMetrics heading(QuillmereTypography::interfaceFont(11, QFont::DemiBold));
    const QString word = QStringLiteral("harbourmaster");
    constexpr int padding = 12;
    view.resize(int(1.6 * body.horizontalAdvance(word)) + 2 * padding, 2000);
    view.show();
    view.entries()->setRows({{QStringLiteral("Codex"), std::nullopt, QStringList(10, word).join(QLatin1Char(' '))}});
    QStyleOptionViewItem option;
    option.widget = &view;
    const int card = view.itemDelegate()->sizeHint(option, view.entries()->index(0)).height();
    const int around = padding + std::max(heading.height(), 16) + 5 + padding + 12;
    EXPECT_GE(card - around, int(9.5 * body.height())) << card;
    EXPECT_LE(card - around, int(10.5 * body.height())) << card;
}

} // namespace
} // namespace quillmere::agents
