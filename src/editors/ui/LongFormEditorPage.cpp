/*
 * Edits one long document, such as a newsletter or an article, as a title, a subtitle and a
 * Markdown body, with a preview, a revision panel and, for newsletters, a settings inspector.
 * Typing goes from the fields into the LongFormEditor's working copy, whose changed signal runs
 * refresh to bring the controls into line. When the record is replaced, showRecord carries its
 * texts back into the fields. Leaving a field or the page saves, and a recovery keeper holds the
 * words that are not stored yet. Actions that need a stored record save first and stop if that
 * fails.
 */
#include "editors/ui/LongFormEditorPage.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/StudioWritingAssistant.h"
#include "design/writing/WritingFindBar.h"
#include "library/RevisionRequests.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/WorkspaceError.h"
#include "library/WorkspaceComments.h"
#include "editors/NewsletterFiles.h"
#include "editors/ui/RecordRoute.h"
#include "media/WorkspaceMedia.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/ui/NewsletterPreview.h"
#include "newsletters/ui/NewsletterSubstackControls.h"
#include "pages/Navigator.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/WritingBackEnd.h"
#include "workspace/ChangedRecords.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "views/PostPreviewParts.h"
#include "writing/Newsletter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace quillmere::editors {

namespace {

using library::plainLabel;

// These strings are both the labels of the mode switch and the values setMode compares, so a
// changed label is also a changed mode name.
const QString source = QStringLiteral("Source");
const QString preview = QStringLiteral("Preview");

// A value that is not a JSON object is read as an empty object, and one that describes no record
// yields a default record instead of an error.
WorkspaceRecord recordFrom(const QJsonValue& value)
{
    return recordFromRecoveryJson(value.toObject()).value_or(WorkspaceRecord());
}

// The status line under the toolbar's buttons for a document stored at `at` (local time).
QString updatedText(const QDateTime& at)
{
    return QStringLiteral("Last updated ") + QLocale().toString(at, QLocale::ShortFormat);
}

} // namespace

// An empty state reads as “unknown”, so the sentence in the locked notice does not end up with an
// empty pair of quotes.
QString LongFormEditorPage::stateWord(const WorkspaceRecord& record)
{
    const QString state = record[RecordField::state];
    return state.isEmpty() ? QStringLiteral("unknown") : state;
}

LongFormEditorPage::LongFormEditorPage(Workspace& workspace, WorkspaceRecord record, LongFormHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_hooks(std::move(hooks))
    , m_editor(new LongFormEditor(workspace, std::move(record), this))
{
    setObjectName(QStringLiteral("longFormEditor"));
    m_editor->setPreferences(m_hooks.preferences);
    // An unset hook is not passed on, so the editor keeps its own behaviour instead of receiving
    // an empty function.
    if (m_hooks.substackBusy)
        m_editor->setSubstackBusy(m_hooks.substackBusy);
    // The keeper belongs to one record id, which is why makeLocalCopy has to make a new one. It
    // must exist before the editor's signals are connected below, because their handlers use it
    // without a null check.
    m_recovery = makeKeeper(m_editor->record().id());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(18, 18, 18, 18);
    bar->setSpacing(14);
    m_back = new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left"));
    m_back->setObjectName(QStringLiteral("longform.back"));
    m_back->setToolTip(QStringLiteral("Return to the previous view"));
    connect(m_back, &QPushButton::clicked, this, &LongFormEditorPage::leave);
    bar->addWidget(m_back);
    m_reference = new StudioCopyReference;
    m_reference->setObjectName(QStringLiteral("longform.reference"));
    bar->addWidget(m_reference);
    bar->addStretch(1);
    m_mode = new StudioSegmentedControl({source, preview}, [](const QVariant& value) { return value.toString(); });
    m_mode->setObjectName(QStringLiteral("longform.mode"));
    m_mode->setAccessibleName(QStringLiteral("Document view"));
    // The first selection is made before the signal is connected, so it cannot run setMode, which
    // uses the views and other widgets made further down.
    m_mode->setSelection(source);
    connect(m_mode, &StudioSegmentedControl::selectionChanged, this, [this](const QVariant& value) { setMode(value.toString()); });
    bar->addWidget(m_mode);
    bar->addStretch(1);
    m_askAI = new StudioIconButton(QStringLiteral("bubble.left.and.text.bubble.right"), 30, QStringLiteral("Ask AI"));
    m_askAI->setObjectName(QStringLiteral("writing.tools"));
    // The revision panel and the inspector take turns beside the text: opening one hides the
    // other. The inspector exists only for newsletters, hence the check. The refresh comes after
    // the panel is shown because it fills in the requests and the reply only while the panel is
    // visible.
    connect(m_askAI, &QPushButton::clicked, this, [this] {
        const bool open = !m_revisionPanel->isVisible();
        m_revisionPanel->setVisible(open);
        if (open && m_inspector)
            m_inspector->hide();
        refresh();
    });
    bar->addWidget(m_askAI);
    m_find = new StudioIconButton(QStringLiteral("magnifyingglass"), 30, QStringLiteral("Find in document"));
    m_find->setObjectName(QStringLiteral("editor.find"));
    connect(m_find, &QPushButton::clicked, this, &LongFormEditorPage::requestFind);
    bar->addWidget(m_find);
    m_history = new StudioIconButton(QStringLiteral("clock.arrow.circlepath"), 30, QStringLiteral("Revision history"));
    m_history->setObjectName(QStringLiteral("history.open"));
    connect(m_history, &QPushButton::clicked, this, [this] {
        // The history works on the stored record, so the latest words are saved first. If the save
        // fails, or nothing is stored for this document, the history does not open.
        const bool saved = m_editor->save();
        const std::optional<WorkspaceRecord> stored = m_editor->latestNewsletter();
        if (saved && stored && m_hooks.showHistory)
            m_hooks.showHistory(*stored);
    });
    bar->addWidget(m_history);
    if (m_editor->record().kind == RecordKind::newsletter) {
        m_settingsToggle = new StudioIconButton(QStringLiteral("sidebar.right"), 30, QStringLiteral("Show newsletter settings"));
        m_settingsToggle->setObjectName(QStringLiteral("newsletter.settingsToggle"));
        // This button is made under the same condition as the inspector, so the handler can use
        // the inspector without a null check.
        connect(m_settingsToggle, &QPushButton::clicked, this, [this] {
            const bool open = !m_inspector->isVisible();
            m_inspector->setVisible(open);
            if (open)
                m_revisionPanel->hide();
            refresh();
        });
        bar->addWidget(m_settingsToggle);
    }
    m_more = new StudioIconButton(QStringLiteral("ellipsis.circle"), 30, QStringLiteral("More actions"));
    m_more->setObjectName(QStringLiteral("longform.more"));
    connect(m_more, &QPushButton::clicked, this, [this] {
        // The menu is built afresh at each press, so its wording follows the stored record: text
        // in planMarkdown gives “View outline”, none gives “Add outline”, and both run the same
        // action. Since popup returns at once, the menu has to live on the heap, and it deletes
        // itself on closing so that menus do not pile up under the page.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const std::optional<WorkspaceRecord> stored = m_editor->latestNewsletter();
        const bool outline = stored && !(*stored)[RecordField::planMarkdown].isEmpty();
        menu->addAction(outline ? QStringLiteral("View outline") : QStringLiteral("Add outline"), this, [this] {
            const bool saved = m_editor->save();
            const std::optional<WorkspaceRecord> latest = m_editor->latestNewsletter();
            if (saved && latest && m_hooks.showOutline)
                m_hooks.showOutline(*latest);
        });
        menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    });
    bar->addWidget(m_more);
    auto* status = new QVBoxLayout;
    status->setSpacing(3);
    m_status = plainLabel(QString(), StudioTextStyle::caption);
    m_status->setObjectName(QStringLiteral("newsletter.autosaveStatus"));
    m_status->setAlignment(Qt::AlignRight);
    m_updated = plainLabel(QString(), StudioTextStyle::caption);
    m_updated->setObjectName(QStringLiteral("newsletter.lastUpdated"));
    m_updated->setAlignment(Qt::AlignRight);
    // The save status keeps its place and size whatever it says. The first save lands as the focus
    // leaves a field for the button the writer presses; a line that appeared or wrapped then would
    // move the buttons beside it and the panel below out from under the pointer mid-click.
    // Its width is that of the longest date this locale writes.
    int widest = m_status->fontMetrics().horizontalAdvance(QStringLiteral("Unsaved changes"));
    // One date in each month is measured, because a locale may write month names of different
    // lengths. The 28th exists in every month and has two digits.
    for (int month = 1; month <= 12; ++month) {
        const QDateTime sample(QDate(2000, month, 28), QTime(20, 58, 58));
        widest = std::max(widest, m_updated->fontMetrics().horizontalAdvance(updatedText(sample)));
    }
    for (QLabel* label : {m_status, m_updated}) {
        // Both labels get the same fixed width with 2 pixels to spare: if the widest text measures
        // 140, they stay at 142 even while empty.
        label->setWordWrap(false);
        label->setFixedWidth(widest + 2);
    }
    status->addWidget(m_status);
    status->addWidget(m_updated);
    bar->addLayout(status);
    outer->addLayout(bar);
    outer->addWidget(new StudioRule);
    // An X article's publishing box, which the window fills (see setXArticleControls).
    const WorkspaceRecord& initial = m_editor->record();
    // The choice is made once, from the record the page opens with. The box starts empty and
    // hidden, so it takes no room until it is filled and shown.
    if (initial.kind == RecordKind::article
        && isXOrMissing(initial[RecordField::platform])) {
        m_xArticle = new QWidget;
        m_xArticle->setObjectName(QStringLiteral("longform.xArticle"));
        (new QVBoxLayout(m_xArticle))->setContentsMargins(18, 10, 18, 10);
        m_xArticle->hide();
        outer->addWidget(m_xArticle);
    }

    // The writing area beside the settings.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_views = new QStackedWidget;
    m_source = new QWidget;
    auto* fields = new QVBoxLayout(m_source);
    fields->setContentsMargins(22, 22, 22, 22);
    fields->setSpacing(14);
    // Makes a caption and a line edit bound to one record field. textEdited reports typing but not
    // setText, so showRecord can fill the field without the text coming back as an edit. Return
    // raises both returnPressed and editingFinished, so save can run twice in a row and has to
    // accept having nothing left to store. The key is a view held by the closure, so it must name
    // a constant that outlives the field.
    auto line = [this, fields](const QString& label, QLatin1StringView key, const QString& name) {
        fields->addWidget(plainLabel(label, StudioTextStyle::caption));
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setPlaceholderText(label);
        edit->setAccessibleName(label);
        studioInput(edit);
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) { m_editor->setText(key, text); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { m_editor->save(); });
        connect(edit, &QLineEdit::editingFinished, this, [this] { m_editor->save(); });
        fields->addWidget(edit);
        return edit;
    };
    m_title = line(QStringLiteral("Title"), RecordField::title, QStringLiteral("longform.title"));
    m_subtitle = line(QStringLiteral("Subtitle"), RecordField::subtitle, QStringLiteral("longform.subtitle"));
    fields->addWidget(plainLabel(QStringLiteral("Markdown"), StudioTextStyle::caption));
    m_body = new QPlainTextEdit;
    // The find bar searches the body, so the body has to be made first although it stands below
    // the bar.
    m_findBar = new WritingFindBar(m_body);
    m_findBar->setObjectName(QStringLiteral("longform.findBar"));
    fields->addWidget(m_findBar);
    m_body->setObjectName(QStringLiteral("longform.body"));
    m_body->setAccessibleName(QStringLiteral("Markdown"));
    m_body->setMinimumHeight(300);
    m_body->installEventFilter(this);
    // Unlike textEdited on the line edits, textChanged also fires when code sets the text. The
    // m_showingRecord flag keeps showRecord from sending the record's own body back as an edit.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showingRecord)
            m_editor->setText(RecordField::body, m_body->toPlainText());
    });
    fields->addWidget(m_body, 1);
    if (m_hooks.proofread) {
        m_proofread = new StudioProofreadAction(m_hooks.proofread, [this](const ProofreadDocument& corrected) {
            // Through the fields, so that one undo in each takes the corrections back; the working
            // copy then holds them and the autosave stores them.
            replaceAsOneEdit(m_title, corrected.title);
            replaceAsOneEdit(m_subtitle, corrected.subtitle);
            replaceAsOneEdit(m_body->document(), corrected.body);
            // The body needs no such line, because a change in its document raises textChanged,
            // which updates the working copy. The two line edits listen to textEdited instead, so
            // their words are handed over explicitly.
            m_editor->setText(RecordField::title, corrected.title);
            m_editor->setText(RecordField::subtitle, corrected.subtitle);
        });
        fields->addWidget(m_proofread);
    }
    m_outlineLink = new StudioButton(QStringLiteral("View outline"), QStringLiteral("list.bullet.clipboard"));
    m_outlineLink->setObjectName(QStringLiteral("longform.outline"));
    connect(m_outlineLink, &QPushButton::clicked, this, [this] {
        const bool saved = m_editor->save();
        const std::optional<WorkspaceRecord> latest = m_editor->latestNewsletter();
        if (saved && latest && m_hooks.showOutline)
            m_hooks.showOutline(*latest);
    });
    fields->addWidget(m_outlineLink, 0, Qt::AlignLeft);
    // The fields scroll when the page is short (suggestions open under the body, say), so the page
    // keeps to the window's height.
    auto* sourceScroll = new StudioScrollView(Qt::Vertical);
    sourceScroll->setObjectName(QStringLiteral("longform.sourceScroll"));
    sourceScroll->setFrameShape(QFrame::NoFrame);
    sourceScroll->setContent(m_source);
    // Added first, so the source view has index 0, the number setMode uses to return to it.
    m_views->addWidget(sourceScroll);
    m_preview = new newsletters::NewsletterPreview;
    m_preview->setObjectName(QStringLiteral("longform.preview"));
    if (m_hooks.openLink)
        m_preview->setLinkOpener(m_hooks.openLink);
    m_views->addWidget(m_preview);
    row->addWidget(m_views, 1);
    m_assistantPanel = new StudioWritingAssistant;
    m_assistantPanel->setObjectName(QStringLiteral("longform.revisions"));
    m_assistantPanel->setSubmit([this](QString text) { return submitRevision(std::move(text)); });
    auto* revisionScroll = new QScrollArea;
    revisionScroll->setWidgetResizable(true);
    revisionScroll->setWidget(m_assistantPanel);
    revisionScroll->setFixedWidth(320);
    revisionScroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself out of the Tab order, so the keyboard goes to the controls
    // inside it.
    revisionScroll->setFocusPolicy(Qt::NoFocus);
    m_revisionPanel = revisionScroll;
    m_revisionPanel->hide();
    row->addWidget(m_revisionPanel);
    // Other kinds have no inspector, so refresh touches the settings controls only behind a check
    // of m_inspector.
    if (m_editor->record().kind == RecordKind::newsletter) {
        m_inspector = buildInspector();
        m_inspector->hide();
        row->addWidget(m_inspector);
    }
    outer->addLayout(row, 1);

    // The notices at the foot.
    QPushButton* retry = nullptr;
    QPushButton* copy = nullptr;
    QPushButton* dismiss = nullptr;
    QLabel* unused = nullptr;
    // The titles are set once and never change afterwards, so one variable serves for all three,
    // while the detail labels are kept as members for refresh to fill.
    m_saveNotice = notice(QStringLiteral("newsletter.saveNotice"), &unused, &m_saveNoticeDetail, &retry);
    unused->setText(QStringLiteral("Couldn’t save changes"));
    retry->setText(QStringLiteral("Retry save"));
    connect(retry, &QPushButton::clicked, this, [this] { m_editor->save(); });
    m_lockedNotice = notice(QStringLiteral("longform.lockedNotice"), &unused, &m_lockedNoticeDetail, &copy);
    unused->setText(QStringLiteral("This document can’t be edited now"));
    copy->setText(QStringLiteral("Make a new local copy"));
    // makeLocalCopy returns at once for other kinds, so the button is shown for newsletters only.
    copy->setVisible(m_editor->record().kind == RecordKind::newsletter);
    connect(copy, &QPushButton::clicked, this, &LongFormEditorPage::makeLocalCopy);
    m_messageNotice = notice(QStringLiteral("longform.messageNotice"), &unused, &m_messageNoticeDetail, &dismiss);
    unused->setText(QStringLiteral("Newsletter needs attention"));
    dismiss->setText(QStringLiteral("Dismiss"));
    connect(dismiss, &QPushButton::clicked, this, [this] { m_editor->setMessage(std::nullopt); });
    outer->addWidget(m_saveNotice);
    outer->addWidget(m_lockedNotice);
    outer->addWidget(m_messageNotice);

    // The shortcut works only while the focus is in the page or one of its children, so Escape
    // pressed elsewhere in the window does not leave the document.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &LongFormEditorPage::leave, Qt::WidgetWithChildrenShortcut);
    Q_UNUSED(back)
    auto* find = new QShortcut(QKeySequence::Find, this, this, &LongFormEditorPage::requestFind, Qt::WidgetWithChildrenShortcut);
    Q_UNUSED(find)

    if (m_inspector) {
        // The answer is kept in a member because refresh runs on every edit and should not look
        // through the records each time.
        m_hasReferences = hasReferences();
        connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
            // Only a change of a source, or of the document (which may have moved to another
            // project), can change whether it has references.
            if (changeReaches(m_workspace.lastRecordsChange(), m_editor->record().kind, m_editor->record().id(),
                              {RecordKind::source}))
                m_hasReferences = hasReferences();
            // This runs whatever record changed, since the date, the reference and the state shown
            // come from the stored record, which may be changed outside this page.
            refresh();
        });
    }
    // The program going to the background stores what the writer typed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A page that is being hidden has its words dealt with by hideEvent, so only a visible one
        // saves here.
        if (state != Qt::ApplicationActive && isVisible())
            m_editor->save();
    });
    connect(m_editor, &LongFormEditor::changed, this, &LongFormEditorPage::refresh);
    connect(m_editor, &LongFormEditor::recordReplaced, this, &LongFormEditorPage::showRecord);
    // Every change with something left to store renews the recovery copy; once stored, it goes.
    connect(m_editor, &LongFormEditor::changed, this, [this] {
        // The handler reads m_recovery at each signal, so after makeLocalCopy it works with the
        // new keeper.
        if (m_editor->needsSave())
            m_recovery->edited();
    });
    connect(m_editor, &LongFormEditor::dirtyChanged, this, [this](bool dirty) {
        if (!dirty)
            m_recovery->stored();
        // The hook is looked up at each signal, so a callback given later through setHost takes
        // effect without a new connection.
        if (m_hooks.onDirty)
            m_hooks.onDirty(dirty);
    });
    // The fields are filled after the signals are connected, so changes made by the restore below
    // reach refresh and the recovery keeper.
    showRecord();
    if (const std::optional<QJsonObject> kept = m_recovery->takeRestore()) {
        // A kept copy holds two records: the base its edits started from and the edited record
        // itself. The base replaces the document only if it has the same id and nothing is stored
        // for it; when a stored record exists, that one stays the base. The edited record is then
        // restored as the working copy on top, so this order matters.
        const WorkspaceRecord base = recordFrom(kept->value(QStringLiteral("base")));
        if (base.id() == m_editor->record().id() && !m_editor->latestNewsletter())
            m_editor->replace(base);
        m_editor->restoreWorkingCopy(recordFrom(kept->value(QStringLiteral("record"))));
    }
    // A newsletter that can no longer be edited opens on its preview; a script or an article always
    // starts on its source.
    if (!m_editor->canEdit() && m_editor->record().kind == RecordKind::newsletter)
        setMode(preview);
    refresh();
}

LongFormEditorPage::~LongFormEditorPage() = default;

bool LongFormEditorPage::eventFilter(QObject* watched, QEvent* event)
{
    // The body losing the keyboard focus stores what it holds.
    if (watched == m_body && event->type() == QEvent::FocusOut)
        m_editor->save();
    // The body keeps Tab for typing; Ctrl+Tab and Ctrl+Shift+Tab move the keyboard on from it, as
    // in any text view that takes Tab, so the controls after it (publishing among them) are reached
    // forwards too.
    if (watched == m_body && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && key->modifiers().testFlag(Qt::ControlModifier)) {
            // Ctrl+Tab gives true and moves forwards. Ctrl+Shift+Tab may arrive as Backtab or as
            // Tab with Shift, and either form gives false and moves backwards. Returning true
            // afterwards keeps the key from the body, which would otherwise handle it as well.
            focusNextPrevChild(key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    // A focus loss comes through here too after its save, so the body still receives the event.
    return QWidget::eventFilter(watched, event);
}

// Builds one hidden notice box and hands its title, detail label and button back through the
// pointers, all of which must be valid because they are written without a check. The button is
// named after the box: “newsletter.saveNotice” gives “newsletter.saveNotice.action”.
QWidget* LongFormEditorPage::notice(const QString& name, QLabel** title, QLabel** detail, QPushButton** action)
{
    auto* box = new QFrame;
    box->setObjectName(name);
    box->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(10);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    *title = plainLabel(QString(), StudioTextStyle::callout);
    QFont bold = (*title)->font();
    bold.setWeight(QFont::DemiBold);
    (*title)->setFont(bold);
    *detail = plainLabel(QString(), StudioTextStyle::caption);
    text->addWidget(*title);
    text->addWidget(*detail);
    layout->addLayout(text, 1);
    *action = new StudioButton(QString(), QString());
    (*action)->setObjectName(name + QStringLiteral(".action"));
    layout->addWidget(*action);
    box->hide();
    return box;
}

// Replaces both callbacks, even with empty ones. The present dirty state is not reported, so a
// host that attaches late hears only of later changes.
void LongFormEditorPage::setHost(std::function<void()> close, std::function<void(bool)> onDirty)
{
    m_hooks.close = std::move(close);
    m_hooks.onDirty = std::move(onDirty);
}

// The buttons read these hooks when pressed, so they can be set after the page is built. Without
// them the history and outline buttons save and do nothing more.
void LongFormEditorPage::setFrame(std::function<void(const WorkspaceRecord&)> showHistory,
                                  std::function<void(const WorkspaceRecord&)> showOutline)
{
    m_hooks.showHistory = std::move(showHistory);
    m_hooks.showOutline = std::move(showOutline);
}

// Switches between the fields and the preview, and ignores a name that is neither. The preview is
// filled from the working copy after a save is attempted, so it shows the latest words even if
// that save fails. It gets a copy of the texts at this moment and does not follow the working copy
// by itself.
void LongFormEditorPage::setMode(const QString& mode)
{
    if (mode != source && mode != preview)
        return;
    m_modeName = mode;
    m_mode->setSelection(mode);
    if (mode == preview) {
        m_editor->save();
        const WorkspaceRecord& record = m_editor->record();
        // The preview parses the body into the blocks sending would send, and loads nothing.
        m_preview->setTitle(record[RecordField::title]);
        m_preview->setSubtitle(record[RecordField::subtitle]);
        const QImage& picture = cover();
        m_preview->setCover(picture, !m_coverFile.isEmpty());
        m_preview->setMarkdown(record.body());
        m_views->setCurrentWidget(m_preview);
    } else {
        m_views->setCurrentIndex(0);
    }
    refresh();
}

// The find bar stands among the source fields, so the page leaves the preview first; otherwise the
// bar would open in a view that is not shown.
void LongFormEditorPage::requestFind()
{
    setMode(source);
    ++m_findRequests;
    m_findBar->open();
}

// Without a brief field the text waits in m_brief. makeLocalCopy clears both places, so a brief
// does not follow the writer into the new copy.
void LongFormEditorPage::setBrief(const QString& brief)
{
    if (m_briefField)
        m_briefField->setPlainText(brief);
    else
        m_brief = brief;
}

// Turning this on also opens the inspector, where refresh changes the label of the write button.
// Turning it off leaves the inspector as it is.
void LongFormEditorPage::setIdeaOutline(bool outline)
{
    m_ideaOutline = outline;
    if (outline && m_inspector)
        m_inspector->show();
    refresh();
}

// A request is stored as a comment on the stored record, so the working copy is saved first, and
// the request is refused if that fails or nothing is stored. As this is a coroutine, the refusal
// travels in the task and reaches whoever awaits it. The text is taken by value so that it lives
// in the coroutine's own frame.
QCoro::Task<void> LongFormEditorPage::submitRevision(QString text)
{
    const QString refused = QStringLiteral("Save the current draft before asking for a change.");
    if (!m_editor->save() || !m_editor->latestNewsletter())
        throw WorkspaceError(refused);
    // The stored record is read again after the save, so the comment goes on the version just
    // written. Each request gets a new UUID, which keeps two requests with the same words apart.
    library::addComment(m_workspace, *m_editor->latestNewsletter(), text, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(),
                        std::nullopt, false);
    // Without this hook the comment is stored all the same, and nothing is started from here.
    if (m_hooks.runRevisions)
        m_hooks.runRevisions();
    // Nothing is awaited above; this statement is what makes the function a coroutine.
    co_return;
}

// Carries the working copy over into a new local newsletter and goes on editing that one. The
// order matters: the copy is taken before the old recovery words are discarded, and the new keeper
// is in place before the editor replaces its record, because the signals that follow use
// m_recovery.
void LongFormEditorPage::makeLocalCopy()
{
    if (m_editor->isUnavailable() || m_editor->record().kind != RecordKind::newsletter)
        return;
    // The copy carries the working copy's text, so edits the locked newsletter refused go with it.
    const WorkspaceRecord copy = newsletters::NewsletterDocument::localCopy(m_editor->record(), m_workspace.now());
    // The words of the old document are in the copy now; the copy keeps its own recovery copy.
    m_recovery->discarded();
    delete m_recovery;
    m_recovery = makeKeeper(copy.id());
    m_editor->replace(copy);
    // The copy is not stored yet, so it is reported as edited at once, without waiting for the
    // writer to type.
    m_recovery->edited();
    if (m_hooks.onDirty)
        m_hooks.onDirty(true);
    m_brief.clear();
    m_sources.clear();
    if (m_briefField)
        m_briefField->clear();
    m_editor->setMessage(std::nullopt);
    setMode(source);
    showRecord();
}

void LongFormEditorPage::showRecord()
{
    const QScopedValueRollback guard(m_showingRecord, true);
    const WorkspaceRecord& record = m_editor->record();
    // Equal text is left alone here and below, because setting it again would move the cursor and
    // drop the undo history although nothing had changed.
    if (m_title->text() != record[RecordField::title])
        m_title->setText(record[RecordField::title]);
    if (m_subtitle->text() != record[RecordField::subtitle])
        m_subtitle->setText(record[RecordField::subtitle]);
    const QString body = record[RecordField::body];
    if (m_body->toPlainText() != body)
        m_body->setPlainText(body);
    refresh();
}

// Brings the controls into line with the editor, the stored record and the hooks. It runs on every
// edit, so the costlier work, filling the revision panel and scaling the cover, is done only while
// its panel is visible. Two records are in play: the working copy holds what the writer sees, and
// the stored one gives the date, the reference and the outline.
void LongFormEditorPage::refresh()
{
    const LongFormEditor& editor = *m_editor;
    const bool editable = editor.canEdit() && !editor.isUnavailable();
    const std::optional<WorkspaceRecord> stored = editor.latestNewsletter();
    const bool needsSave = editor.needsSave();
    // The container stays enabled and the fields are locked one by one, so the find bar and the
    // outline link inside it still work on a document that cannot be edited.
    m_source->setEnabled(true);
    for (QWidget* field : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_subtitle), static_cast<QWidget*>(m_body)})
        field->setEnabled(editable);
    if (m_proofread) {
        const WorkspaceRecord& working = editor.record();
        m_proofread->setDocument({working[RecordField::title], working[RecordField::subtitle], working[RecordField::body]});
        m_proofread->setVisible(m_hooks.agentConnected && m_hooks.agentConnected());
        m_proofread->setEnabled(editable);
    }
    // A failed save takes precedence over a pending one. Edits that wait while the document cannot
    // be edited show nothing here, since no save is under way for them and the locked notice
    // explains their case.
    if (editor.saveError())
        m_status->setText(QStringLiteral("Unsaved changes"));
    else if (needsSave && editor.canEdit())
        m_status->setText(QStringLiteral("Saving…"));
    else
        m_status->clear();
    // A document that was never stored, or a date that cannot be parsed, gives an invalid date and
    // so an empty label.
    const QDateTime updated = stored ? QDateTime::fromString((*stored)[RecordField::updatedAt], Qt::ISODateWithMs) : QDateTime();
    m_updated->setText(updated.isValid() ? updatedText(updated.toLocalTime()) : QString());
    m_more->setEnabled(stored.has_value() || needsSave);
    const bool writingAvailable = m_hooks.writingAvailable && m_hooks.writingAvailable();
    m_askAI->setVisible(writingAvailable);
    m_askAI->setEnabled(editor.canEdit());
    // The button that closes the panel has just been hidden, so an open panel has to go with it.
    if (!writingAvailable)
        m_revisionPanel->hide();
    const std::optional<QString> reference = stored ? stored->referenceID() : std::nullopt;
    m_reference->setVisible(reference.has_value());
    if (reference && m_reference->reference() != *reference)
        m_reference->setReference(*reference);
    const bool outline = stored && !(*stored)[RecordField::planMarkdown].isEmpty();
    m_outlineLink->setVisible(outline);
    if (m_revisionPanel->isVisible()) {
        // Requests are added to the stored record by submitRevision, so the panel reads them
        // there. The working copy stands in only while nothing is stored.
        const WorkspaceRecord& shown = stored ? *stored : editor.record();
        m_assistantPanel->setAgent(m_hooks.writingAgent ? m_hooks.writingAgent() : QString());
        QList<StudioWritingRequest> requests;
        for (const CompanionLibraryRevisionRequest& request : library::revisionRequests(shown))
            requests << StudioWritingRequest::fromCompanion(request);
        m_assistantPanel->setRequests(requests);
        const QString reply = shown[QStringLiteral("notesReply")];
        m_assistantPanel->setReply(reply.isEmpty() ? std::nullopt : std::optional<QString>(reply));
        const QString failure = shown[QStringLiteral("writingRequestError")];
        m_assistantPanel->setError(failure.isEmpty() ? std::nullopt : std::optional<QString>(failure));
    }
    if (m_settingsToggle) {
        const QString label = m_inspector->isVisible() ? QStringLiteral("Hide newsletter settings") : QStringLiteral("Show newsletter settings");
        m_settingsToggle->setToolTip(label);
        m_settingsToggle->setAccessibleName(label);
    }

    if (m_inspector) {
        const bool writing = m_hooks.writingAvailable && m_hooks.writingAvailable();
        m_assistant->setVisible(editor.canEdit() && writing);
        m_briefField->setEnabled(!editor.isUnavailable());
        m_references->setVisible(m_hasReferences);
        m_references->setEnabled(!editor.isUnavailable());
        m_references->setValue(QStringLiteral("References (%1 selected)").arg(m_sources.size()));
        // The keyboard goes from "Write with AI" to Stop while the newsletter is written and back
        // afterwards, never along the window to the next control of the panel.
        const bool writingNow = editor.isWriting();
        // The focus is read before any control changes, because Qt moves it on when the focused
        // widget is disabled or hidden. For the same reason Stop is shown before it takes the
        // focus, the write button is disabled only after that, and Stop is hidden last. If the
        // write button is still disabled when the writing ends, the brief field takes the focus.
        QWidget* focused = QApplication::focusWidget();
        if (writingNow)
            m_stop->setVisible(true);
        if (focused == m_write && writingNow)
            m_stop->setFocus(Qt::OtherFocusReason);
        m_write->setEnabled(canWriteNewsletter());
        if (focused == m_stop && !writingNow) {
            QWidget* next = m_write->isEnabled() ? static_cast<QWidget*>(m_write) : static_cast<QWidget*>(m_briefField);
            next->setFocus(Qt::OtherFocusReason);
        }
        m_stop->setVisible(writingNow);
        // A title of blanks counts as none, because it is trimmed first. Once the newsletter is
        // stored, this sentence no longer applies, whatever the title holds.
        if (!stored && editor.text(RecordField::title).trimmed().isEmpty())
            m_writeNote->setText(QStringLiteral("Enter a title first: the newsletter is saved before it is written."));
        else if (providers::studioWritingConnection(m_workspace.settings()) == providers::StudioWritingConnection::api)
            m_writeNote->setText(QStringLiteral("Your direction, draft, project details, writing profile, and selected "
                                                "references go to your writing provider and use API credits."));
        else
            m_writeNote->setText(QStringLiteral("Your selected agent receives the direction, draft, project details, writing "
                                                "profile, and selected references through Quillmere MCP."));
        m_import->setEnabled(editable);
        m_coverGroup->setEnabled(editable);
        m_deliveryGroup->setEnabled(editable);
        m_removeCover->setVisible(editor.value(coverImageField).isObject());
        if (m_inspector->isVisible()) {
            const QImage& picture = cover();
            // In the preview mode the preview has the cover itself, so the picture in the
            // inspector gives way.
            m_coverPreview->setVisible(!picture.isNull() && m_modeName == source);
            if (!picture.isNull()) {
                // The picture is fitted into 286 by 180 with its proportions kept: one of 1200 by
                // 600 becomes 286 by 143. The label then takes exactly that size, so no empty
                // border is left.
                const QPixmap shown = QPixmap::fromImage(picture.scaled(286, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                m_coverPreview->setPixmap(shown);
                m_coverPreview->setFixedSize(shown.size());
            }
        }
        m_keyNote->setVisible(!m_imageKey);
        m_generate->setEnabled(m_imageKey && !m_coverPromptField->toPlainText().trimmed().isEmpty() && editable);
        m_working->setVisible(editor.isWriting());
        const QString audience = editor.text(RecordField::audience);
        const int index = m_audience->findData(audience);
        // findData gives -1 for an audience that is not in the list, and as an index that would
        // leave the box blank, so the first entry is shown instead.
        m_audience->setCurrentIndex(index < 0 ? 0 : index);
        m_sendEmail->setChecked(editor.value(RecordField::sendEmail).toBool(false));
        m_localCopy->setVisible(stored && !editor.canEdit());
        if (m_substack) {
            // The box tells where the stored newsletter stands on Substack, which another window,
            // the schedule or the periodic refresh may change while unsaved words are held here.
            m_substack->setRecord(stored ? *stored : editor.record(), editor.hasEdits());
            m_substack->setVisible(stored.has_value());
            m_substack->setEnabled(!editor.isWriting());
        }
        m_write->setText(m_ideaOutline ? QStringLiteral("Generate newsletter idea") : QStringLiteral("Write with AI"));
        m_localCopy->setEnabled(!editor.isUnavailable());
    }

    // At most one of the three notices shows. A save error hides the other two, and the locked
    // notice hides the message. The message is hidden and not cleared, so it comes back once the
    // notice before it has gone.
    const std::optional<QString> error = editor.saveError();
    m_saveNotice->setVisible(error.has_value());
    if (error)
        m_saveNoticeDetail->setText(*error);
    // Edits the store now refuses: say why, and how to keep them.
    const bool locked = !error && stored && !editor.canEdit() && editor.hasEdits();
    m_lockedNotice->setVisible(locked);
    if (locked) {
        m_lockedNoticeDetail->setText(
            QStringLiteral("It changed to “%1” in the newsletter service while you had unsaved edits, so they can’t be stored "
                           "here. Make a new local copy to keep them.")
                .arg(stateWord(*stored)));
    }
    const std::optional<QString> message = editor.message();
    m_messageNotice->setVisible(!error && !locked && message.has_value());
    if (message)
        m_messageNoticeDetail->setText(*message);
}

void LongFormEditorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The exchange returns the old value, false on the first show and true afterwards, so
    // returning to the page later leaves the keyboard where it is.
    if (std::exchange(m_focusedOnce, true))
        return;
    // A piece without a title yet takes the first words typed in its title, unless the keyboard is
    // already inside the page.
    if (!m_editor->text(RecordField::title).isEmpty())
        return;
    StudioPage::takeKeyboard(*this, *m_title);
}

void LongFormEditorPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised. The page
    // has not been left then, so a running job goes on.
    if (event->spontaneous())
        return;
    // Leaving the page: a running job stops, and the text is stored or kept.
    m_writing.cancel();
    // The page may be destroyed once it is hidden, so words that could not be saved go to the
    // recovery copy at once.
    if (!m_editor->save())
        m_recovery->keepNow();
}

} // namespace quillmere::editors
