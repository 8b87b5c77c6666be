/*
 * Builds the agent chat sheet and keeps its widgets in step with the chat held in AgentChatState.
 * Input goes one way: the message box, prompt buttons, menus and shortcuts call into the chat.
 * Changes come back as signals from the chat, workspace, agent status or preference picker, which
 * queue one refresh that reads the state again and updates the widgets. Whether a message may go
 * out is decided in canAsk, used both to enable controls and again in ask just before sending.
 * bindChat must run after the widgets exist, and again whenever the state replaces its chat.
 * Hiding or destroying the sheet stops a running reply.
 */
#include "agents/ui/AgentChatSheet.h"

#include "agents/AgentChatSession.h"
#include "agents/ui/AgentChatConversationView.h"
#include "agents/ui/AgentChatState.h"
#include "agents/ui/StudioAgentMark.h"
#include "base/UnicodeText.h"
#include "design/controls/PageHeading.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/SettingsRequest.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/Preferences.h"
#include "providers/AgentStatus.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::agents {

namespace {

// Each string is both the button's label and the exact prompt sent on a click, so rewording one
// changes what the agent is asked.
const QStringList tryAsking{
    QStringLiteral("Which ideas would make good newsletters?"),
    QStringLiteral("Which drafts are closest to ready?"),
    QStringLiteral("Suggest stronger openings for my latest draft."),
    QStringLiteral("What themes keep coming up in my ideas?"),
};

// A recent prompt's menu label: its first 96 characters, and "…" when it is longer.
QString promptLabel(const QString& prompt)
{
    // A prompt counted as exactly 96 comes back whole; one of 97 loses its last character and
    // gains the ellipsis.
    if (unicodeText::graphemeCount(prompt) <= 96)
        return prompt;
    return unicodeText::leadingCharacters(prompt, 96) + QStringLiteral("…");
}

// A prompt on one line: its line breaks shown as spaces.
QString oneLine(const QString& text)
{
    // Works on a copy and swaps one character for one space, so the length stays the same:
    // "a\r\nb" becomes "a", two spaces, "b". Callers keep the original text for sending.
    QString line = text;
    for (QChar& character : line) {
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QChar(0x2028) || character == QChar(0x2029))
            character = QLatin1Char(' ');
    }
    return line;
}

QLabel* mutedLine(const QString& text, StudioTextStyle style, QFont::Weight weight = QFont::Normal)
{
    return studioMutedLabel(text, studioTextFont(style, weight), StudioTextWrap::words);
}

} // namespace

// Builds the widgets first, then connects the outside signals, and calls bindChat last, because
// the refresh it runs touches nearly every widget made here.
AgentChatSheet::AgentChatSheet(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_state(navigator.state<AgentChatState>())
{
    setObjectName(QStringLiteral("agentChat.page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    // Header: the heading and Done.
    auto* header = new QHBoxLayout;
    header->addWidget(new PageHeading(QStringLiteral("Ask my agent"), std::nullopt, 42));
    header->addStretch(1);
    auto* done = new StudioButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("agentChat.done"));
    // Closes the window holding the sheet; the hide event that follows stops a running reply, so
    // nothing is stopped here.
    connect(done, &QPushButton::clicked, this, [this] { window()->close(); });
    header->addWidget(done, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Controls: the agent, the project, recent prompts, history and a new chat.
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    const StudioPalette palette = studioPaletteOf(this);
    m_picker = new StudioChoicePicker(
        QStringLiteral("Agent"), {rawValue(StudioChatAgent::claude), rawValue(StudioChatAgent::codex)},
        [](const QVariant& value) {
            // A value that names no known agent is shown as Codex instead of leaving the picker
            // without a label.
            return studio_chat_agent::displayName(fromRaw<StudioChatAgent>(value.toString()).value_or(StudioChatAgent::codex));
        },
        [](const QVariant& value) -> std::optional<StudioImage> {
            return value.toString() == rawValue(StudioChatAgent::claude) ? StudioImage::mark(QStringLiteral("claude-mark"))
                                                                         : StudioImage::mark(QStringLiteral("openai-mark"));
        });
    m_picker->setObjectName(QStringLiteral("agentChat.agent"));
    // Set before the handler is connected, so showing the stored choice at the start can't write
    // the preference again.
    m_picker->setSelection(rawValue(agent()));
    connect(m_picker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
        // The preference is the one place the choice is kept: agent() reads it afresh, so sending,
        // the install check and the status line follow this write without a copy in the sheet.
        m_navigator.services().preferences().set(Preferences::Key::studioChatAgent, value.toString());
        scheduleRefresh();
    });
    controls->addWidget(m_picker);
    m_project = studioMutedLabel(QString(), studioTextFont(StudioTextStyle::callout));
    m_project->setObjectName(QStringLiteral("agentChat.project"));
    // The title gives way to the buttons in the row; the whole title is its tooltip.
    m_project->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy alone would let a crowded row squeeze the title away entirely; this keeps
    // 40 pixels of it.
    m_project->setMinimumWidth(40);
    controls->addWidget(m_project, 1);

    m_recent = new StudioButton(QStringLiteral("Recent prompts"), QStringLiteral("clock.arrow.circlepath"));
    m_recent->setObjectName(QStringLiteral("agentChat.recent"));
    m_recentMenu = new QMenu(m_recent);
    m_recentMenu->setObjectName(QStringLiteral("agentChat.recentMenu"));
    // Filled each time it opens, so the menu shows the prompts of that moment and refresh needs to
    // handle only its button.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &AgentChatSheet::fillRecentMenu);
    m_recent->setMenu(m_recentMenu);
    controls->addWidget(m_recent);

    m_history = new StudioButton(QStringLiteral("History"), QStringLiteral("clock"));
    m_history->setObjectName(QStringLiteral("agentChat.history"));
    m_historyMenu = new QMenu(m_history);
    m_historyMenu->setObjectName(QStringLiteral("agentChat.historyMenu"));
    connect(m_historyMenu, &QMenu::aboutToShow, this, &AgentChatSheet::fillHistoryMenu);
    m_history->setMenu(m_historyMenu);
    controls->addWidget(m_history);

    m_newChat = new StudioButton(QStringLiteral("New chat"), QStringLiteral("plus"));
    m_newChat->setObjectName(QStringLiteral("agentChat.newChat"));
    connect(m_newChat, &QPushButton::clicked, this, [this] {
        // No id means no saved conversation: the chat starts over instead of loading one.
        chat().open(std::nullopt);
        m_input->setFocus(Qt::OtherFocusReason);
    });
    controls->addWidget(m_newChat);
    layout->addLayout(controls);

    // The conversation pane.
    auto* pane = new StudioSurface(14);
    pane->setObjectName(QStringLiteral("agentChat.pane"));
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(14, 14, 14, 14);
    paneLayout->setSpacing(12);

    // Shares the pane with the conversation view; refresh shows exactly one of the two.
    m_emptyState = new StudioScrollView(Qt::Vertical);
    m_emptyState->setObjectName(QStringLiteral("agentChat.emptyState"));
    m_emptyState->setFrameShape(QFrame::NoFrame);
    m_emptyState->viewport()->setAutoFillBackground(false);
    m_emptyState->setTrack(StudioRole::surface);
    auto* emptyContent = new QWidget;
    emptyContent->setAutoFillBackground(false);
    m_emptyLayout = new QVBoxLayout(emptyContent);
    m_emptyLayout->setContentsMargins(0, 0, 0, 0);
    m_emptyLayout->setSpacing(12);
    m_emptyLayout->addWidget(mutedLine(
        QStringLiteral("Ask about this project’s drafts, ideas, or newsletters, or get help with wording."), StudioTextStyle::callout));
    // The hint is now item 0 and this stretch item 1. refresh inserts the prompt groups at index
    // 1, which pushes the stretch down and keeps the groups packed at the top.
    m_emptyLayout->addStretch(1);
    m_emptyState->setContent(emptyContent);
    paneLayout->addWidget(m_emptyState, 1);

    m_conversation = new AgentChatConversationView;
    m_conversation->setObjectName(QStringLiteral("agentChat.conversation"));
    paneLayout->addWidget(m_conversation, 1);

    m_waiting = new QWidget;
    m_waiting->setObjectName(QStringLiteral("agentChat.waiting"));
    auto* waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar;
    // An equal minimum and maximum of 0 makes QProgressBar show a busy animation, as the length of
    // a reply isn't known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(36, 6);
    waitingRow->addWidget(spinner);
    waitingRow->addWidget(mutedLine(QStringLiteral("Waiting for your agent…"), StudioTextStyle::callout), 1);
    paneLayout->addWidget(m_waiting);

    m_error = new StudioAgentLabel(agent(), QString());
    m_error->setObjectName(QStringLiteral("agentChat.error"));
    followStudioTextColor(m_error->titleLabel(), [](const StudioPalette& colors) { return colors.muted(); });
    // Lets the writer select and copy the error text by mouse or keyboard.
    m_error->titleLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    paneLayout->addWidget(m_error);
    layout->addWidget(pane, 1);

    // Status line: what stands between the writer and the agent.
    m_statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_status = studioTextLabel(QString(), studioTextFont(StudioTextStyle::callout), StudioTextWrap::words);
    m_status->setObjectName(QStringLiteral("agentChat.status"));
    statusLayout->addWidget(m_status, 1);
    m_openSettings = new StudioButton(QStringLiteral("Open Settings"));
    m_openSettings->setObjectName(QStringLiteral("agentChat.openSettings"));
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        openSettingsSectionClosingSheet(this, m_navigator, settings::SettingsSections::aiAgents);
    });
    statusLayout->addWidget(m_openSettings);
    layout->addWidget(m_statusRow);

    // The message box: two to five lines.
    m_input = new QPlainTextEdit;
    m_input->setObjectName(QStringLiteral("agentChat.message"));
    m_input->setPlaceholderText(QStringLiteral("Message your agent"));
    // Tab leaves the box for the next control instead of typing a tab character.
    m_input->setTabChangesFocus(true);
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setFont(QuillmereTypography::interfaceFont(13));
    // This margin applies above and below the text and is the source of the 24 in the height sum
    // below; change the two together.
    m_input->document()->setDocumentMargin(12);
    // Two lines high, growing with the text to five.
    const auto fitInput = [input = m_input] {
        // For a plain text edit the document's height is counted in lines, not pixels. With a line
        // spacing of 16 and no frame, three lines give 3 * 16 + 24 = 72 pixels; one line is raised
        // to two, and nine are held at five, after which the box scrolls.
        const int lines = std::clamp(int(input->document()->size().height()), 2, 5);
        input->setFixedHeight(lines * QFontMetrics(input->font()).lineSpacing() + 24 + 2 * input->frameWidth());
    };
    connect(m_input->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, m_input, fitInput);
    // Sets the height for the empty box, since the signal comes only when the document's size
    // changes.
    fitInput();
    m_input->setBackgroundVisible(false);
    QPalette inputColors = m_input->palette();
    inputColors.setColor(QPalette::Base, palette.surface());
    m_input->setPalette(inputColors);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        // m_chat isn't set until bindChat runs. The comparison stops an echo: when refresh puts
        // the chat's message into the box, the texts already match and nothing is written back.
        if (m_chat && m_chat->message() != m_input->toPlainText())
            m_chat->setMessage(m_input->toPlainText());
    });
    layout->addWidget(m_input);

    // The note and Send or Stop.
    auto* bottom = new QHBoxLayout;
    m_note = studioMutedLabel(QString(), studioTextFont(StudioTextStyle::caption), StudioTextWrap::words);
    m_note->setObjectName(QStringLiteral("agentChat.note"));
    bottom->addWidget(m_note, 1);
    m_stop = new StudioButton(QStringLiteral("Stop"), QStringLiteral("stop.fill"));
    m_stop->setObjectName(QStringLiteral("agentChat.stop"));
    connect(m_stop, &QPushButton::clicked, this, [this] { chat().stop(); });
    bottom->addWidget(m_stop);
    m_send = new StudioButton(QStringLiteral("Send"), QStringLiteral("arrow.up"));
    m_send->setObjectName(QStringLiteral("agentChat.send"));
    applyPrimaryActionStyle(*m_send);
    m_send->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    // Passes no text of its own, as the textChanged handler above has already stored the box's
    // text in the chat. Prompt buttons pass theirs.
    connect(m_send, &QPushButton::clicked, this, [this] { ask(std::nullopt); });
    bottom->addWidget(m_send);
    layout->addLayout(bottom);

    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work with the focus on the sheet or any widget inside it, the message box
        // included, but not elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The same rules as Send's (which may not have caught up with the last key yet).
        connect(shortcut, &QShortcut::activated, this, [this] { ask(std::nullopt); });
    }

    Workspace& workspace = navigator.workspace();
    connect(&workspace, &Workspace::settingsChanged, this, &AgentChatSheet::scheduleRefresh);
    connect(&workspace, &Workspace::recordsChanged, this, &AgentChatSheet::scheduleRefresh);
    connect(&navigator.status<AgentStatus>(), &AgentStatus::verifiedAgentConnectionChanged, this, &AgentChatSheet::scheduleRefresh);
    // The state can swap in another chat object while the sheet is open; without this the sheet
    // would go on listening to the old one.
    connect(&m_state, &AgentChatState::chatReplaced, this, &AgentChatSheet::bindChat);
    bindChat();
}

// The chat is reached through the navigator's state and isn't a child of the sheet, so destroying
// the sheet doesn't by itself end a reply.
AgentChatSheet::~AgentChatSheet()
{
    // Closing the panel stops the reply; the chat then says "Stopped.".
    if (m_chat)
        m_chat->stop();
}

void AgentChatSheet::registerIn(PageRegistry& registry)
{
    // The state is registered together with the sheet because the sheet's constructor asks the
    // navigator for it.
    registry.addState<AgentChatState>();
    registry.addSheet(WindowSheet::agentChat, PageRegistry::factory<AgentChatSheet>());
}

// Asks the state each time, while m_chat is the chat whose signals are connected. bindChat brings
// the two together after a replacement.
StudioAgentChat& AgentChatSheet::chat() const { return m_state.chat(); }

StudioChatAgent AgentChatSheet::agent() const { return studio_chat_agent::selected(m_navigator.services().preferences()); }

// Every condition must hold: access switched on and verified, no reply running, an open project
// and database, and the chosen agent's program found. The message itself isn't looked at here;
// refresh adds canSend for the Send button.
bool AgentChatSheet::canAsk() const
{
    const Workspace& workspace = m_navigator.workspace();
    return workspace.agentAccessEnabled() && m_navigator.status<AgentStatus>().verifiedAgentConnection()
        && !chat().isReplying() && workspace.project() && workspace.database()
        && studio_chat_agent::executable(agent()).has_value();
}

void AgentChatSheet::bindChat()
{
    // Drops the connections to this sheet first, so a former chat can't trigger refreshes and
    // binding the same chat twice doesn't connect it twice.
    if (m_chat)
        m_chat->disconnect(this);
    m_chat = &chat();
    const Workspace& workspace = m_navigator.workspace();
    m_chat->bind(workspace.database(), workspace.projectID());
    connect(m_chat, &StudioAgentChat::changed, this, &AgentChatSheet::scheduleRefresh);
    // No list has -1 rows, so the next refresh sees a difference and scrolls to the end, even if
    // the new chat has as many rows as the old one.
    m_shownEntries = -1;
    // During construction the sheet isn't visible yet, so the history is left to showEvent; a chat
    // replaced while the sheet is open gets it here.
    if (isVisible())
        m_chat->refreshHistory();
    refresh();
}

void AgentChatSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const Workspace& workspace = m_navigator.workspace();
    // Binds again on each showing, because the workspace may have another database or project than
    // when the chat was last bound.
    chat().bind(workspace.database(), workspace.projectID());
    chat().refreshHistory();
    refresh();
    const bool connected = workspace.agentAccessEnabled() && m_navigator.status<AgentStatus>().verifiedAgentConnection();
    // The focus waits for the next turn of the event loop, when the showing is done. Without a
    // connection refresh has disabled the box, so it gets no focus. Using m_input as the context
    // drops the call if the box is gone by then.
    if (connected)
        QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(Qt::OtherFocusReason); });
}

void AgentChatSheet::hideEvent(QHideEvent* event)
{
    // The panel closing (Done, Escape, the window taking it away) stops the reply.
    if (m_chat)
        m_chat->stop();
    QWidget::hideEvent(event);
}

void AgentChatSheet::scheduleRefresh()
{
    // Coalesced and queued: a button's own click may lead here, and the refresh may replace it.
    if (m_refreshQueued)
        return;
    // Three signals in the same turn of the event loop lead to one refresh, since the second and
    // third find the flag set.
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh runs, so a change signalled during the refresh queues another one
        // instead of being lost.
        m_refreshQueued = false;
        refresh();
    });
}

// Makes a titled column of prompt buttons. The label is flattened to one line, while the tooltip
// and the click keep the prompt with its line breaks.
QWidget* AgentChatSheet::promptGroup(const QString& title, const QStringList& prompts, const QString& name)
{
    auto* group = new QWidget;
    group->setObjectName(name);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(mutedLine(title, StudioTextStyle::caption, QFont::DemiBold));
    for (const QString& prompt : prompts) {
        auto* button = new StudioButton(oneLine(prompt));
        button->setObjectName(name + QStringLiteral(".prompt"));
        button->setToolTip(prompt);
        button->setMaximumWidth(520);
        connect(button, &QPushButton::clicked, this, [this, prompt] { ask(prompt); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    // Disabling the group disables all its buttons. The state is fixed when the group is made,
    // which is why refresh makes new groups when canAsk gives another answer.
    group->setEnabled(canAsk());
    return group;
}

// Can run at any time and as often as needed: it reads the current state at the top and derives
// each widget from it, remembering only what it needs to tell whether to rebuild or scroll.
void AgentChatSheet::refresh()
{
    if (!m_chat)
        return;
    StudioAgentChat& model = *m_chat;
    const Workspace& workspace = m_navigator.workspace();
    const bool accessOn = workspace.agentAccessEnabled() && m_navigator.status<AgentStatus>().verifiedAgentConnection();
    const StudioChatAgent chosen = agent();
    const bool installed = studio_chat_agent::executable(chosen).has_value();
    // Within this method the name means this value and hides the member function ask.
    const bool ask = canAsk();
    const QList<StudioAgentConversation::Entry> entries = model.entries();
    const QStringList recent = model.recentPrompts();

    m_picker->setSelection(rawValue(chosen));
    m_picker->setEnabled(!model.isReplying());
    const std::optional<WorkspaceRecord> project = workspace.project();
    m_project->setText(project ? project->title() : QString());
    m_project->setToolTip(m_project->text());
    // Only shown beside a conversation, as the empty state lists the same prompts itself.
    m_recent->setVisible(!entries.isEmpty() && !recent.isEmpty());
    m_recent->setEnabled(ask);
    m_history->setEnabled(!model.isReplying());
    // Without a current conversation the chat is already a new one, so there is nothing to start
    // over.
    m_newChat->setEnabled(model.currentID().has_value() && !model.isReplying());

    // The empty state's groups are made anew only when what they offer changed.
    const bool empty = entries.isEmpty() && !model.isReplying();
    m_emptyState->setVisible(empty);
    m_conversation->setVisible(!empty);
    // Compared only while the empty state shows. If a prompt is added during a conversation, the
    // groups are made again when the next empty chat appears.
    if (empty && (!m_emptyGroups || recent != m_shownRecent || ask != m_shownCanAsk)) {
        // Queued: a prompt button of the old groups may be the one whose click led here.
        if (m_emptyGroups) {
            // deleteLater leaves the old groups in place until the event loop runs again; hiding
            // them takes them out of the layout at once, so old and new are never seen together.
            m_emptyGroups->hide();
            m_emptyGroups->deleteLater();
        }
        m_emptyGroups = new QWidget;
        auto* groups = new QVBoxLayout(m_emptyGroups);
        groups->setContentsMargins(0, 0, 0, 0);
        groups->setSpacing(12);
        groups->addWidget(promptGroup(QStringLiteral("Try asking"), tryAsking, QStringLiteral("agentChat.tryAsking")));
        if (!recent.isEmpty())
            groups->addWidget(promptGroup(QStringLiteral("Recent prompts"), recent, QStringLiteral("agentChat.recentPrompts")));
        m_emptyLayout->insertWidget(1, m_emptyGroups);
        m_shownRecent = recent;
        m_shownCanAsk = ask;
    }

    QList<AgentChatEntryModel::Row> rows = AgentChatEntryModel::rowsOf(entries);
    // Until the first text arrives there is no card, only the waiting line. The row is headed with
    // the chosen agent, and the picker is locked during a reply so that the choice can't be
    // changed there meanwhile.
    if (model.isReplying() && !model.partialReply().isEmpty())
        rows.append({studio_chat_agent::displayName(chosen), chosen, model.partialReply()});
    m_conversation->entries()->setRows(rows);
    m_waiting->setVisible(model.isReplying());
    m_error->setVisible(model.error().has_value());
    if (model.error())
        m_error->set(chosen, *model.error());

    // Scrolled to the end when the entries or the open conversation change, and on a new error.
    const QString conversation = model.currentID() ? model.currentID()->toString() : QString();
    // The count includes the reply coming in. With three entries, its first text makes four rows
    // and scrolls; further text keeps it at four, so a reader who has scrolled up isn't pulled
    // down by each piece. The id catches a switch between two conversations of equal length.
    const bool scroll = int(rows.size()) != m_shownEntries || (!conversation.isEmpty() && conversation != m_shownConversation)
        || model.error() != m_shownError;
    m_shownEntries = int(rows.size());
    m_shownConversation = conversation;
    m_shownError = model.error();
    // Runs after this refresh has finished and is dropped if the view is destroyed first.
    if (scroll)
        QTimer::singleShot(0, m_conversation, [view = m_conversation] { view->scrollToEnd(); });

    // Missing access comes first and hides the install message, so the writer sees one obstacle at
    // a time. With neither in the way the whole row disappears.
    if (!accessOn) {
        m_status->setText(QStringLiteral("Turn on the local agent connection in Settings."));
        m_openSettings->setVisible(true);
        m_statusRow->setVisible(true);
    } else if (!installed) {
        m_status->setText(QStringLiteral("Install and sign in to ") + studio_chat_agent::displayName(chosen)
                          + QStringLiteral(" to send a message."));
        m_openSettings->setVisible(false);
        m_statusRow->setVisible(true);
    } else {
        m_statusRow->setVisible(false);
    }

    // Written only when the texts differ, because setPlainText resets the cursor and the undo
    // history. While the writer types, the two already match.
    if (m_input->toPlainText() != model.message())
        m_input->setPlainText(model.message());
    m_input->setEnabled(accessOn);
    // A message exactly at the limit still passes. size() counts UTF-16 units, so many emoji count
    // as two or more.
    const bool tooLong = model.message().size() > StudioAgentChat::messageLimit;
    m_note->setText(tooLong ? QStringLiteral("Keep your message to 4,000 characters.")
                            : QStringLiteral("Messages and project content your agent reads go to its provider."));
    // Stop takes Send's place while a reply runs; the focus moves along with it.
    const bool focusOnButton = m_send->hasFocus() || m_stop->hasFocus();
    m_stop->setVisible(model.isReplying());
    m_send->setVisible(!model.isReplying());
    m_send->setEnabled(ask && model.canSend());
    // When a reply starts, the focus goes to Stop; when it ends, it goes to the message box, ready
    // for the next message. Focus held elsewhere is left alone.
    if (focusOnButton)
        (model.isReplying() ? static_cast<QWidget*>(m_stop) : m_input)->setFocus(Qt::OtherFocusReason);
}

void AgentChatSheet::ask(const std::optional<QString>& text)
{
    const std::optional<WorkspaceRecord> project = m_navigator.workspace().project();
    // Checked again here because shortcuts and queued menu actions don't depend on the Send
    // button, and the state may have changed since they were triggered. A refused request does
    // nothing and leaves the draft as it is.
    if (!canAsk() || !project)
        return;
    chat().send(text, agent(), *project);
}

void AgentChatSheet::fillRecentMenu()
{
    m_recentMenu->clear();
    for (const QString& prompt : chat().recentPrompts()) {
        // A menu takes a single "&" as the mark of a shortcut letter, so "Q&A" is passed as "Q&&A"
        // to show correctly. Doubling comes after shortening, so the added signs don't count
        // towards the 96 and no pair is cut in half.
        QAction* item = m_recentMenu->addAction(promptLabel(oneLine(prompt)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(item, &QAction::triggered, this, [this, prompt] {
            // Queued so that the menu has finished with the click before sending starts a refresh;
            // the call is dropped if the sheet is destroyed first.
            QMetaObject::invokeMethod(this, [this, prompt] { ask(prompt); }, Qt::QueuedConnection);
        });
    }
}

void AgentChatSheet::fillHistoryMenu()
{
    m_historyMenu->clear();
    StudioAgentChat& model = chat();
    if (model.history().isEmpty()) {
        QAction* none = m_historyMenu->addAction(QStringLiteral("No chats in this project"));
        none->setEnabled(false);
    }
    for (const StudioAgentConversation& conversation : model.history()) {
        // When no conversation is current, the empty optional equals no id and nothing is ticked.
        const bool open = model.currentID() == conversation.id;
        QAction* item = m_historyMenu->addAction(conversation.title().replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setCheckable(true);
        item->setChecked(open);
        // Copied because the action may run after the history list has changed, when a reference
        // into it would no longer hold.
        const QUuid id = conversation.id;
        connect(item, &QAction::triggered, this, [this, id] {
            QMetaObject::invokeMethod(this, [this, id] {
                chat().open(id);
                m_input->setFocus(Qt::OtherFocusReason);
            }, Qt::QueuedConnection);
        });
    }
    // Asked separately from the history above, which covers this project only: the menu can say
    // there are no chats here and still offer to delete those of other projects.
    if (model.hasSavedChats()) {
        m_historyMenu->addSeparator();
        if (model.currentID()) {
            // Fixed when the menu is filled, so the question and the deletion concern the chat
            // that was open then, even if another is opened meanwhile.
            const QUuid id = *model.currentID();
            QAction* one = m_historyMenu->addAction(QStringLiteral("Delete this chat…"));
            connect(one, &QAction::triggered, this, [this, id] {
                QMetaObject::invokeMethod(this, [this, id] { confirmDeletion(id); }, Qt::QueuedConnection);
            });
        }
        QAction* all = m_historyMenu->addAction(QStringLiteral("Delete all chat history…"));
        connect(all, &QAction::triggered, this, [this] {
            QMetaObject::invokeMethod(this, [this] { confirmDeletion(std::nullopt); }, Qt::QueuedConnection);
        });
    }
}

// An id asks about that one chat, and no id about all of them. The same value picks the wording
// and is passed on to remove, so the question matches what is deleted.
void AgentChatSheet::confirmDeletion(const std::optional<QUuid>& target)
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("agentChat.confirmDeletion"));
    // The box is shown without waiting for an answer, so it must free itself on closing; otherwise
    // each question would stay in memory as long as the sheet.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(target ? QStringLiteral("Delete this chat?") : QStringLiteral("Delete all chat history?"));
    box->setInformativeText(
        target ? QStringLiteral("This permanently removes the conversation and its messages.")
               : QStringLiteral("This permanently removes saved chats and recent prompts for every project in this workspace."));
    QPushButton* destroy = box->addButton(target ? QStringLiteral("Delete chat") : QStringLiteral("Delete all chats"),
                                          QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("agentChat.confirmDeletion.delete"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Return pressed without thinking cancels; deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    connect(destroy, &QPushButton::clicked, this, [this, target] {
        // Only this button leads to a deletion; Cancel or Escape just closes the box. The removal
        // is queued to run after the click has been handled.
        QMetaObject::invokeMethod(this, [this, target] { chat().remove(target); }, Qt::QueuedConnection);
    });
    // Returns at once and blocks only the sheet's window, so replies and refreshes go on while the
    // question is open.
    box->open();
}

} // namespace quillmere::agents
