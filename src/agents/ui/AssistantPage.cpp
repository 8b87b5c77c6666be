/*
 * Lays out the chat page around a QuillmereAssistantChat and redraws itself from that object's
 * state. Requests, history choices and plan buttons call into m_chat; its changed signal then
 * updates the controls at once through refresh() and the cards a little later through
 * scheduleConversation(). chatInputs() ties the chat to the workspace with callbacks, so the chat
 * reads and writes records without this page in between. Showing the page loads the conversation
 * and hiding it cancels the running request. m_followEnd, m_shownEntries and m_shownConversation
 * decide when the view jumps to the end.
 */
#include "agents/ui/AssistantPage.h"

#include "agents/QuillmereAssistantChat.h"
#include "agents/ui/OnDeviceModelSettings.h"
#include "base/UnicodeText.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "views/PlanMarkdownPreview.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/OnDeviceModel.h"
#include "records/AssistantExecutor.h"
#include "records/PlanOperations.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::agents {

namespace {

constexpr qsizetype historyTitleCharacters = 55;

// Hands the same button back, so that creating, naming and assigning fit in one expression.
StudioButton* named(StudioButton* button, const QString& name)
{
    button->setObjectName(name);
    return button;
}

QString historyTitle(const AssistantConversation& conversation)
{
    if (conversation.entries.isEmpty())
        return QStringLiteral("New chat");
    // The cut comes first and the whitespace is collapsed after it, so a title can end up shorter
    // than the limit: 55 characters with one double space inside give 54. Line breaks become
    // spaces, which keeps the menu entry on one line.
    return unicodeText::leadingCharacters(conversation.entries.constFirst().text, historyTitleCharacters).simplified();
}

QuillmereAssistantChat::Inputs chatInputs(Workspace& workspace)
{
    // Each callback captures the workspace by reference, so the workspace must outlive the chat
    // that receives them.
    QuillmereAssistantChat::Inputs inputs;
    inputs.items = [&workspace] { return editors::assistantContents(workspace); };
    inputs.read = [&workspace](const QString& id) { return editors::assistantContent(workspace, id); };
    inputs.execute = [&workspace](const LocalContentCommand& command, const QString& request) {
        return editors::executeAssistant(workspace, command, request);
    };
    inputs.readPlan = [&workspace](const QString& id) -> std::optional<QString> {
        const std::optional<WorkspaceRecord> record = workspace.listedRecord(id);
        // Only drafts, ideas and newsletters yield a plan here. An unknown ID and a record of
        // another kind both answer nullopt.
        if (!record
            || (record->kind != RecordKind::draft && record->kind != RecordKind::idea && record->kind != RecordKind::newsletter))
            return std::nullopt;
        const QJsonValue plan = record->fields.value(RecordField::planMarkdown);
        // A field that is absent or not text counts as no plan, while a plan stored as an empty
        // string is still returned as one.
        if (!plan.isString())
            return std::nullopt;
        return plan.toString();
    };
    inputs.applyPlan = [&workspace](const QString& id, const QString& markdown, const QString& base) {
        // The confirmation is built from the record that savePlan() returns, and names its
        // reference ID or, if it has none, its plain ID.
        const WorkspaceRecord saved = editors::savePlan(workspace, id, markdown, base);
        return AssistantActionResult{QStringLiteral("Plan saved on this computer for ") + saved.referenceID().value_or(saved.id())
                                         + u'.',
                                     id, std::nullopt};
    };
    inputs.loadHistory = [&workspace] { return AssistantHistory::load(workspace); };
    inputs.saveHistory = [&workspace](const QByteArray& json, const std::optional<QJsonValue>& keepAside) {
        AssistantHistory::save(workspace, json, keepAside);
    };
    return inputs;
}

} // namespace

AssistantPage::AssistantPage(Navigator& navigator, QWidget* parent)
    : PageFrame(QStringLiteral("Ask Quillmere"), QStringLiteral("assistant"), parent)
    , m_navigator(navigator)
    , m_model(std::make_unique<providers::OllamaModel>(navigator.services().http(), navigator.services().preferences()))
{
    // The model is created in the initialiser list because the chat is given a reference to it
    // here.
    m_chat = new QuillmereAssistantChat(*m_model, chatInputs(navigator.workspace()), this);

    auto* back = named(new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left")), QStringLiteral("assistant.back"));
    // Leaving is handed to navigate() as a callback, so closeRoute() runs only if and when the
    // navigator calls it. openItem() leaves the page in the same way.
    connect(back, &QPushButton::clicked, this, [this] { m_navigator.navigate([this] { m_navigator.closeRoute(); }); });
    placeUnderTitle(back);

    // The History menu and a new chat.
    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    m_history = named(new StudioButton(QStringLiteral("History"), QStringLiteral("clock.arrow.circlepath")), QStringLiteral("assistant.history"));
    m_historyMenu = new QMenu(m_history);
    m_historyMenu->setObjectName(QStringLiteral("assistant.historyMenu"));
    // The menu is filled each time it is about to open, so nothing has to keep it current while
    // chats come and go.
    connect(m_historyMenu, &QMenu::aboutToShow, this, &AssistantPage::fillHistoryMenu);
    m_history->setMenu(m_historyMenu);
    m_newChat = named(new StudioButton(QStringLiteral("New chat"), QStringLiteral("plus")), QStringLiteral("assistant.newChat"));
    connect(m_newChat, &QPushButton::clicked, this, [this] {
        m_chat->newChat();
        // Clearing the field fires textChanged, which also marks the page as having no unsaved
        // words and disables Send.
        m_input->clear();
    });
    barRow->addWidget(m_history);
    barRow->addWidget(m_newChat);
    barRow->addStretch(1);
    addContent(bar);

    QLabel* caption = followStudioTextColor(studioTextLabel(QStringLiteral("Local model · On this computer"), StudioTextStyle::caption),
                                            [](const StudioPalette& palette) { return palette.shade(0xB9603A, 0x61D9E3, 0x056370); });
    caption->setObjectName(QStringLiteral("assistant.caption"));
    addContent(caption);

    // The conversation.
    auto* conversation = new QWidget;
    auto* column = new QVBoxLayout(conversation);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(16);
    m_empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->addWidget(studioMutedLabel(QStringLiteral("Find writing, create an idea or change a draft using its ID. "
                                                           "Publishing and deletion use the app’s review controls."),
                                            {}, StudioTextWrap::words));
    auto* findDrafts = named(new StudioButton(QStringLiteral("Find my drafts")), QStringLiteral("assistant.findDrafts"));
    connect(findDrafts, &QPushButton::clicked, this, [this] {
        // Goes through the input field so that the request takes the same path as a typed one. If
        // the chat does not accept it, the words stay in the field.
        m_input->setPlainText(QStringLiteral("Find my drafts"));
        send();
    });
    emptyColumn->addWidget(findDrafts, 0, Qt::AlignLeft);
    column->addWidget(m_empty);
    // The cards have a layout of their own, so rebuildConversation() can empty it without touching
    // the introduction above or the working label below.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(16);
    column->addLayout(m_cards);
    m_working = studioMutedLabel(QStringLiteral("Working on this computer…"));
    m_working->setObjectName(QStringLiteral("assistant.working"));
    column->addWidget(m_working);
    // Takes up the spare height, so a short conversation sits at the top of the view.
    column->addStretch(1);
    auto* surface = new StudioSurface(14);
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new StudioScrollView(Qt::Vertical);
    m_scroll->setObjectName(QStringLiteral("assistant.conversation"));
    m_scroll->setContent(conversation);
    m_scroll->setMinimumHeight(160);
    // A new entry, or another conversation, shows its end once the cards are laid out, until the
    // writer scrolls.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_followEnd)
            m_scroll->verticalScrollBar()->setValue(maximum);
    });
    // actionTriggered comes from the user's own scrolling and not from setValue(), so the handler
    // above can move the bar without switching the following off.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });
    surfaceLayout->addWidget(m_scroll);
    addContent(surface);
    // The cast is unchecked: the page content must keep a QVBoxLayout. The large factor gives the
    // conversation the spare height before the other parts.
    static_cast<QVBoxLayout*>(page()->content()->layout())->setStretchFactor(surface, 10);

    m_unavailable = studioMutedLabel({}, StudioTextStyle::callout, StudioTextWrap::words);
    m_unavailable->setObjectName(QStringLiteral("assistant.unavailable"));
    addContent(m_unavailable);
    m_message = studioSelectableLabel({}, StudioTextStyle::callout);
    m_message->setObjectName(QStringLiteral("assistant.status"));
    addContent(m_message);

    m_input = new QPlainTextEdit;
    m_input->setObjectName(QStringLiteral("assistant.message"));
    m_input->setPlaceholderText(QStringLiteral("Ask about your writing or request an edit"));
    m_input->setAccessibleName(QStringLiteral("Request"));
    // Tab moves on to the next control and does not insert a tab character, so the field can be
    // left by keyboard.
    m_input->setTabChangesFocus(true);
    studioInput(m_input);
    m_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The editor handles Return itself, so Ctrl+Return has to be caught before it gets there; see
    // eventFilter().
    m_input->installEventFilter(this);
    // Sets the starting height, since textChanged has not fired yet.
    fitInput();
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        // Words typed here are unsaved writing until they are sent.
        m_navigator.markDirty(!m_input->toPlainText().trimmed().isEmpty());
        // The height follows the number of lines, and refresh() is needed because Send depends on
        // whether there is any text.
        fitInput();
        refresh();
    });
    addContent(m_input);

    auto* foot = new QWidget;
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(0, 0, 0, 0);
    footRow->addWidget(studioMutedLabel(QStringLiteral("Your writing stays on this computer for AI processing."),
                                        StudioTextStyle::caption),
                       1);
    m_cancel = named(new StudioButton(QStringLiteral("Cancel")), QStringLiteral("assistant.cancel"));
    connect(m_cancel, &QPushButton::clicked, m_chat, &QuillmereAssistantChat::cancel);
    m_send = named(new StudioButton(QStringLiteral("Send")), QStringLiteral("assistant.send"));
    m_send->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    connect(m_send, &QPushButton::clicked, this, &AssistantPage::send);
    footRow->addWidget(m_cancel);
    footRow->addWidget(m_send);
    addContent(foot);

    connect(m_chat, &QuillmereAssistantChat::changed, this, [this] {
        // The controls can change at once, but the cards must wait: the signal may have been
        // caused by a button that sits on one of them.
        refresh();
        scheduleConversation();
    });
    refresh();
    // A direct rebuild is fine here, as no card exists yet whose button could be in the middle of
    // a click.
    rebuildConversation();
}

AssistantPage::~AssistantPage() = default;

void AssistantPage::registerIn(PageRegistry& registry)
{
    // Registers the page and the settings of the on-device model together, so one call brings in
    // both.
    registry.setAssistant(PageRegistry::factory<AssistantPage>());
    registerOnDeviceModelSettings(registry);
}

void AssistantPage::showEvent(QShowEvent* event)
{
    PageFrame::showEvent(event);
    // Every appearance reopens the newest stored conversation and asks the model afresh.
    m_chat->load();
    // The check is started and not waited for; the empty callback ignores its end. refresh() reads
    // the outcome from m_chat->unavailable() whenever it next runs.
    QCoro::connect(m_chat->refreshAvailability(), this, [] {});
    StudioPage::takeKeyboard(*this, *m_input);
}

void AssistantPage::hideEvent(QHideEvent* event)
{
    // A request does not go on behind a page that is no longer shown.
    m_chat->cancel();
    PageFrame::hideEvent(event);
}

bool AssistantPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            // Being enabled says only that there is text: during a request refresh() hides Send
            // but does not disable it. Whether the words are accepted is decided by the result of
            // m_chat->send().
            if (m_send->isEnabled())
                send();
            // The key is swallowed even when nothing was sent, so the editor does not act on it as
            // well.
            return true;
        }
    }
    return PageFrame::eventFilter(watched, event);
}

// The document of a QPlainTextEdit measures its height in lines and not in pixels, wrapped lines
// included, which is why it can be clamped directly: an empty field gives 2 and nine lines give 6.
void AssistantPage::fitInput()
{
    // From two lines to six as the request grows.
    const int lines = std::clamp(int(m_input->document()->size().height()), 2, 6);
    const QMargins margins = m_input->contentsMargins();
    // Turns lines into pixels. With a line spacing of 20, a document margin of 4 and contents
    // margins of 1 above and below, three lines need 60 + 8 + 2 + 4 = 74.
    m_input->setFixedHeight(lines * m_input->fontMetrics().lineSpacing() + int(2 * m_input->document()->documentMargin())
                            + margins.top() + margins.bottom() + 4);
}

void AssistantPage::send()
{
    // The words are cleared only once the chat has accepted them; otherwise they stay for another
    // try.
    if (m_chat->send(m_input->toPlainText()))
        m_input->clear();
}

// Sets every control from the chat's state and the typed text alone, and leaves the cards be. It
// keeps no state of its own, so it can run at any time and as often as needed.
void AssistantPage::refresh()
{
    const bool busy = m_chat->busy();
    const std::optional<QString>& reason = m_chat->unavailable();
    m_unavailable->setText(reason.value_or(QString()));
    m_unavailable->setVisible(reason.has_value());
    m_message->setText(m_chat->message().value_or(QString()));
    m_message->setVisible(m_chat->message().has_value());
    // Choosing, deleting and starting chats are locked during a request, so its conversation
    // cannot be swapped from these controls while the answer is on its way.
    m_history->setEnabled(!busy);
    m_newChat->setEnabled(!busy);
    m_working->setVisible(busy);
    m_cancel->setVisible(busy);
    // Cancel and Send take turns in the same corner: exactly one of them is meant to show at a
    // time.
    m_send->setVisible(!busy);
    // Send stays on while the model was last found unavailable: sending asks the model again.
    m_send->setEnabled(!m_input->toPlainText().trimmed().isEmpty());
}

void AssistantPage::scheduleConversation()
{
    // The cards are rebuilt once control is back in the event loop: the click that changed the
    // conversation may come from a button of a card.
    if (m_conversationPending)
        return;
    // Merges a burst of changes: three signals before the event loop runs again lead to one
    // rebuild, which reads the latest entries.
    m_conversationPending = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the rebuild, so that a change raised during it can schedule another one.
        m_conversationPending = false;
        rebuildConversation();
    });
}

void AssistantPage::rebuildConversation()
{
    // A card's button that had the keyboard goes with its card: the keyboard goes back to the request.
    QWidget* focused = QApplication::focusWidget();
    // Must be read before the cards are hidden, because hiding a focused widget moves the focus.
    // The "Find my drafts" button also lies in the scroll area, but it is not rebuilt and so does
    // not count.
    const bool focusInCards = focused && m_scroll->isAncestorOf(focused) && focused->objectName() != QLatin1String("assistant.findDrafts");
    // takeAt() hands over the layout item but not the widget in it, so each is disposed of
    // separately. The widget is hidden at once, as deleteLater() would otherwise leave it visible
    // beside the new cards for a moment.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<AssistantEntry> entries = m_chat->entries();
    for (const AssistantEntry& entry : entries)
        m_cards->addWidget(card(entry));
    m_empty->setVisible(entries.isEmpty());
    if (focusInCards)
        m_input->setFocus(Qt::OtherFocusReason);
    // A new entry, or another conversation, shows its end.
    if (entries.size() != m_shownEntries || m_chat->currentID() != m_shownConversation) {
        // A rebuild with the same conversation and the same number of entries skips this, so the
        // reading position is not forced to the end when, say, only a plan in a card changes.
        m_shownEntries = entries.size();
        m_shownConversation = m_chat->currentID();
        m_followEnd = true;
        // The maximum may still be the old one here, because the new cards have not been laid out.
        // m_followEnd lets the rangeChanged handler finish the move.
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    }
}

// Returns a card without a parent; adding it to m_cards gives it one. The plan part and the "Open
// item" button appear only when the entry carries the matching value.
QWidget* AssistantPage::card(const AssistantEntry& entry)
{
    auto* card = new StudioSurface(14);
    card->setObjectName(QStringLiteral("assistant.entry"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(7);
    column->addWidget(studioMutedLabel(entry.role, QFont(studioTextFont(StudioTextStyle::caption, QFont::Bold))));
    QLabel* text = studioSelectableLabel(entry.text);
    text->setObjectName(QStringLiteral("assistant.entry.text"));
    column->addWidget(text);
    // Copied for the button handlers: the entry belongs to a list local to rebuildConversation()
    // and is gone by the time of a click.
    const QUuid id = entry.id;
    if (entry.proposedPlan) {
        column->addWidget(studioMutedLabel(QStringLiteral("Suggested Plan · saved writing is unchanged"), StudioTextStyle::caption));
        auto* preview = new editors::PlanMarkdownPreview(*entry.proposedPlan);
        preview->setObjectName(QStringLiteral("assistant.entry.plan"));
        column->addWidget(preview);
        auto* row = new QHBoxLayout;
        auto* discard = named(new StudioButton(QStringLiteral("Discard")), QStringLiteral("assistant.discard"));
        connect(discard, &QPushButton::clicked, m_chat, [this, id] { m_chat->discard(id); });
        auto* apply = named(new StudioButton(QStringLiteral("Apply Plan")), QStringLiteral("assistant.applyPlan"));
        connect(apply, &QPushButton::clicked, m_chat, [this, id] { m_chat->applyPlan(id); });
        row->addWidget(discard);
        row->addWidget(apply);
        row->addStretch(1);
        column->addLayout(row);
    }
    if (entry.itemID) {
        auto* open = named(new StudioButton(QStringLiteral("Open item"), QStringLiteral("arrow.right")), QStringLiteral("assistant.openItem"));
        // Taken by value for the same reason as the ID above.
        const QString item = *entry.itemID;
        connect(open, &QPushButton::clicked, this, [this, item] { openItem(item); });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    return card;
}

void AssistantPage::fillHistoryMenu()
{
    // Also deletes the actions that the menu owns from its last opening, along with their
    // connections.
    m_historyMenu->clear();
    for (const AssistantConversation& conversation : m_chat->history()) {
        QAction* action = m_historyMenu->addAction(studioMenuText(historyTitle(conversation)));
        // The action remembers just the ID, so choosing it does not depend on the list that was
        // current when the menu was filled.
        const QUuid id = conversation.id;
        connect(action, &QAction::triggered, m_chat, [this, id] { m_chat->choose(id); });
    }
    m_historyMenu->addSeparator();
    QAction* current = m_historyMenu->addAction(QStringLiteral("Delete this chat…"));
    current->setObjectName(QStringLiteral("assistant.deleteChat"));
    // The two deletions depend on different things: in a new, empty chat with older ones stored,
    // only "Delete all" is available.
    current->setEnabled(!m_chat->entries().isEmpty());
    connect(current, &QAction::triggered, this, [this] { askToDelete(false); });
    QAction* all = m_historyMenu->addAction(QStringLiteral("Delete all chat history…"));
    all->setObjectName(QStringLiteral("assistant.deleteAll"));
    all->setEnabled(!m_chat->history().isEmpty());
    connect(all, &QAction::triggered, this, [this] { askToDelete(true); });
}

void AssistantPage::askToDelete(bool all)
{
    auto* question = new QMessageBox(QMessageBox::Warning, all ? QStringLiteral("Delete all chat history?") : QStringLiteral("Delete this chat?"),
                                     all ? QStringLiteral("Delete all chat history?") : QStringLiteral("Delete this chat?"),
                                     QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("assistant.deleteQuestion"));
    question->setInformativeText(all ? QStringLiteral("Only local assistant chats in this workspace are deleted. Writing and Plans are kept.")
                                     : QStringLiteral("Writing and Plans are kept."));
    QPushButton* remove = question->addButton(all ? QStringLiteral("Delete all chats") : QStringLiteral("Delete chat"),
                                              QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("assistant.deleteQuestion.delete"));
    QPushButton* keep = question->addButton(QMessageBox::Cancel);
    // Return and Escape both keep the chats, so deleting needs a click on its own button or moving
    // the focus there.
    question->setDefaultButton(keep);
    question->setEscapeButton(keep);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, remove, all] {
        // Compares with the delete button itself, so closing the question in any other way changes
        // nothing.
        if (question->clickedButton() != remove)
            return;
        if (all)
            m_chat->deleteAll();
        else
            m_chat->deleteCurrent();
    });
    question->open();
}

void AssistantPage::openItem(const QString& id)
{
    Workspace& workspace = m_navigator.workspace();
    const std::optional<WorkspaceRecord> record = workspace.listedRecord(id);
    // The item may have gone since the entry was written; the page then stays as it is.
    if (!record)
        return;
    // Captured by value because the navigator decides when the callback runs, which may be after
    // this method has returned.
    const WorkspaceRecord found = *record;
    m_navigator.navigate([this, found] {
        // This page's route is closed first, so the selection and the opened record take effect on
        // what lies beneath it.
        m_navigator.closeRoute();
        Workspace& workspace = m_navigator.workspace();
        // A project is shown by selecting it, with no record to open. Any other record needs its
        // own project selected before it is opened.
        if (found.kind == RecordKind::project) {
            workspace.selectProject(found.id());
            return;
        }
        workspace.selectProject(found.projectID());
        m_navigator.open(found);
    });
}

} // namespace quillmere::agents
