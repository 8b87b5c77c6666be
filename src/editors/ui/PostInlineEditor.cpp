/*
 * Builds a one-column editor for a single post and holds the edited title, text, format and
 * article link in members beside a baseline record. A change in a field reaches its setter, which
 * calls edited(); that compares the values with the baseline, tells the recovery keeper and the
 * host, and ends in refresh(), which brings the widgets in line. Saving hands the baseline and the
 * values to the workspace in one transaction, and loadCurrent() then makes the stored post the new
 * baseline. Opening an article, creating one and attaching a video all save first and stop if that
 * fails. While a video is attached, m_attaching holds its token and the column is disabled.
 */
#include "editors/ui/PostInlineEditor.h"

#include "base/Error.h"
#include "base/TaskFailure.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/DraftFields.h"
#include "editors/DraftMediaRules.h"
#include "editors/ui/DraftArticlePicker.h"
#include "editors/ui/DraftPostText.h"
#include "editors/ui/VideoCopyProgress.h"
#include "library/LibraryRoutes.h"
#include "media/WorkspaceMedia.h"
#include "platform/preferences/RecoveryCopies.h"
#include "publishing/PostVideo.h"
#include "publishing/WorkspaceXArticles.h"
#include "views/ContentRevisionHistoryPage.h"
#include "views/DraftTitleField.h"
#include "views/MediaFileChooser.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quillmere::editors {

PostInlineEditor::PostInlineEditor(Workspace& workspace, const WorkspaceRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_record(record)
    , m_stack(new QStackedLayout(this))
    , m_editor(new QWidget)
    , m_titleField(new DraftTitleField)
    , m_articlePicker(new DraftArticlePicker(
          workspace,
          ArticleLink{.value = [this] { return m_xArticleID; },
                      .setValue = [this](const QString& id) { setXArticleID(id); },
                      .projectID = [this] { return m_record.projectID(); },
                      .offersCreate =
                          [this] { return !m_markdown.trimmed().isEmpty() && fromRaw<PostFormat>(m_format) != PostFormat::reply; },
                      .open =
                          [this](const WorkspaceRecord& article) {
                              // A refused save keeps the writer here with the message showing.
                              // current() is read after the save, so the signal carries the post
                              // as just stored.
                              if (saveChanges())
                                  Q_EMIT openArticle(article, current());
                          },
                      .create = [this] { createLinkedArticle(); },
                      .replyArticles =
                          [this] {
                              // m_record keeps the record given at construction, so a copy of it
                              // takes the format now chosen. The reply articles then follow an
                              // unsaved change of format as well as the unsaved text.
                              WorkspaceRecord post = m_record;
                              post.setText(RecordField::format, m_format);
                              return publishing::xReplyArticles(m_workspace, post, m_markdown);
                          }}))
    , m_videoRow(new QWidget)
    , m_videoButton(new StudioButton(QStringLiteral("Attach video…"), QStringLiteral("video")))
    , m_videoName(studioMutedLabel({}, StudioTextStyle::caption, StudioTextWrap::words))
    , m_videoProgress(new QProgressBar)
    , m_postText(new DraftPostText(QStringLiteral("Markdown"), 100))
    , m_save(new StudioButton(QStringLiteral("Save")))
    , m_historyButton(new StudioButton(QStringLiteral("Revision history"), QStringLiteral("clock.arrow.circlepath")))
    , m_note(studioMutedLabel({}, StudioTextStyle::callout, StudioTextWrap::words))
    , m_messageLabel(followStudioTextColor(
          studioTextLabel({}, StudioTextStyle::callout, StudioTextWrap::words),
          [](const StudioPalette& palette) { return palette.shade(0xB44036, 0xF18D85, 0xBA413A); }))
{
    setObjectName(QStringLiteral("postInlineEditor"));
    // The editor scrolls inside the pane rather than making the window taller or wider than its screen.
    m_editorScroll = new StudioScrollView(Qt::Vertical | Qt::Horizontal);
    m_editorScroll->setObjectName(QStringLiteral("postEditor.scroll"));
    m_editorScroll->setContent(m_editor);
    m_stack->addWidget(m_editorScroll);
    auto* column = new QVBoxLayout(m_editor);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(14);

    auto* row = new QHBoxLayout;
    auto* backButton = new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left"));
    backButton->setObjectName(QStringLiteral("postEditor.back"));
    backButton->setToolTip(QStringLiteral("Back to the post"));
    // Escape and the button emit back() without saving or asking. The host has to decide what
    // happens to unsaved edits, which it knows of from dirtyChanged().
    backButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(backButton, &QPushButton::clicked, this, &PostInlineEditor::back);
    row->addWidget(backButton);
    if (const std::optional<QString> reference = record.referenceID())
        row->addWidget(new StudioCopyReference(*reference));
    row->addStretch(1);
    m_historyButton->setObjectName(QStringLiteral("postEditor.history"));
    connect(m_historyButton, &QPushButton::clicked, this, [this] { showHistory(true); });
    row->addWidget(m_historyButton);
    // The member is typed QPushButton, which has no setProminent(). The cast holds because the
    // initializer list creates a StudioButton; change both together.
    static_cast<StudioButton*>(m_save)->setProminent(true);
    m_save->setObjectName(QStringLiteral("postEditor.save"));
    m_save->setShortcut(QKeySequence::Save);
    // saved() comes from this button and from a restored revision, not from saveChanges() itself.
    // Saves made on the way to an article or a video therefore don't emit it.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (saveChanges())
            Q_EMIT saved();
    });
    row->addWidget(m_save);
    column->addLayout(row);

    column->addWidget(m_titleField);
    column->addWidget(m_articlePicker);
    auto* videoRow = new QHBoxLayout(m_videoRow);
    videoRow->setContentsMargins(0, 0, 0, 0);
    videoRow->setSpacing(10);
    m_videoButton->setObjectName(QStringLiteral("postEditor.video"));
    connect(m_videoButton, &QPushButton::clicked, this, &PostInlineEditor::attachVideo);
    videoRow->addWidget(m_videoButton);
    // The label is created with word wrapping; turning it off keeps the file name on one line
    // beside the button.
    m_videoName->setWordWrap(false);
    videoRow->addWidget(m_videoName);
    m_videoProgress->setObjectName(QStringLiteral("postEditor.videoProgress"));
    m_videoProgress->setAccessibleName(QStringLiteral("Video copy progress"));
    m_videoProgress->setRange(0, 100);
    m_videoProgress->setTextVisible(false);
    m_videoProgress->setFixedSize(120, 6);
    m_videoProgress->hide();
    videoRow->addWidget(m_videoProgress);
    videoRow->addStretch(1);
    column->addWidget(m_videoRow);
    column->addWidget(m_postText, 1);
    m_note->setText(QStringLiteral("Saving changes moves this post to Ready to schedule."));
    m_note->setObjectName(QStringLiteral("postEditor.readyNote"));
    column->addWidget(m_note);
    m_messageLabel->setObjectName(QStringLiteral("postEditor.message"));
    column->addWidget(m_messageLabel);

    connect(m_titleField, &DraftTitleField::titleEdited, this, &PostInlineEditor::setTitle);
    connect(m_postText, &DraftPostText::textEdited, this, &PostInlineEditor::setMarkdown);
    connect(m_postText, &DraftPostText::formatEdited, this, &PostInlineEditor::setFormat);
    connect(&m_workspace, &Workspace::recordsChanged, this, &PostInlineEditor::followWorkspace);
    // This stays last because it runs through edited() into refresh(), which touches the widgets
    // built above. The recovery keeper and the proofreading action are still null here, and both
    // functions test for that.
    loadCurrent();
}

PostInlineEditor::~PostInlineEditor()
{
    // The attaching coroutine may resume after the widget is gone. It then finds its QPointer null
    // and returns without touching a member.
    if (m_attaching)
        m_attaching->cancel();
}

WorkspaceRecord PostInlineEditor::current() const
{
    // Looked up anew on each call, so the result can be newer than m_baseline. Use it for what is
    // shown or handed on; edits are measured against base().
    return listedRecordWithID(m_workspace, m_record.id()).value_or(m_record);
}

void PostInlineEditor::loadCurrent()
{
    // One snapshot fills both the values and the baseline, so isDirty() is false afterwards and
    // unsaved edits are dropped. Callers save first or check that there are none.
    const WorkspaceRecord now = current();
    m_title = now.title();
    m_markdown = now.body();
    m_format = now[RecordField::format];
    m_xArticleID = now[RecordField::xArticleID];
    m_baseline = now;
    m_seenUpdatedAt = now[RecordField::updatedAt];
    // The title field has to be set here because refresh() doesn't write to it; the text and the
    // format reach m_postText through edited() and refresh().
    m_titleField->setTitle(m_title);
    edited();
}

bool PostInlineEditor::isDirty() const
{
    // Measured against the version the edits began from, not the stored one, so a save elsewhere
    // doesn't change the answer. Typing "Plans" over "Plan" makes the post dirty, and deleting the
    // "s" makes it clean again.
    const WorkspaceRecord from = base();
    return m_title != from.title() || m_markdown != from.body() || m_format != from[RecordField::format]
        || m_xArticleID != from[RecordField::xArticleID];
}

void PostInlineEditor::keepRecoveryCopies(RecoveryCopies* copies)
{
    // A second call replaces the keeper; on the first the pointer is null and the delete does
    // nothing.
    delete m_recovery;
    // The edited values and the version they started from, so a later save still refuses a post
    // changed meanwhile.
    m_recovery = new RecoveryKeeper(copies, library::postEditorRecoveryEditor, m_record.id(),
                                    [this]() -> std::optional<QJsonObject> {
                                        // With no unsaved edits there is nothing to keep, so the
                                        // keeper gets no copy.
                                        if (!isDirty())
                                            return std::nullopt;
                                        const WorkspaceRecord from = base();
                                        return QJsonObject{
                                            {QStringLiteral("title"), m_title},
                                            {QStringLiteral("markdown"), m_markdown},
                                            {QStringLiteral("format"), m_format},
                                            {QStringLiteral("xArticleId"), m_xArticleID},
                                            {QStringLiteral("base"), recoveryJson(from)},
                                        };
                                    },
                                    this);
    const std::optional<QJsonObject> kept = m_recovery->takeRestore();
    if (!kept)
        return;
    // If the base can't be read, the baseline already loaded stays and the restored values are
    // compared with that one.
    if (const auto from = recordFromRecoveryJson(kept->value(QStringLiteral("base")).toObject())) {
        m_baseline = *from;
        // If the stored post has moved on since the copy was made, this older stamp still differs
        // from it. Once the writer undoes the edits back to this baseline, the next recordsChanged
        // makes followWorkspace() load the newer post.
        m_seenUpdatedAt = (*m_baseline)[RecordField::updatedAt];
    }
    // A key that is missing or isn't a string gives an empty string here, not an error.
    m_title = kept->value(QStringLiteral("title")).toString();
    m_markdown = kept->value(QStringLiteral("markdown")).toString();
    m_format = kept->value(QStringLiteral("format")).toString();
    m_xArticleID = kept->value(QStringLiteral("xArticleId")).toString();
    m_titleField->setTitle(m_title);
    // Runs after the keeper and the baseline are in place, so restored edits are reported to the
    // keeper and the host just like typed ones.
    edited();
}

bool PostInlineEditor::saveChanges() { return save(true); }

bool PostInlineEditor::save(bool checkVideo)
{
    // Nothing is written and no video is checked when the values match the baseline, yet the
    // answer is true so that callers carry on.
    if (!isDirty())
        return true;
    try {
        m_workspace.withChanges([&] {
            // base() tells the workspace which version the edits started from. The returned record
            // holds the new text, and that is what the video check below looks at; the check is
            // called for its exception, and its result isn't used.
            const WorkspaceRecord stored = m_workspace.updatePostText(base(), m_title, m_markdown, m_format, m_xArticleID);
            // A draft whose video would not post is not stored; the transaction rolls back.
            if (checkVideo && stored.kind == RecordKind::draft)
                PostVideo::forDraft(stored, m_workspace, media::videosFolder(m_workspace));
        });
    } catch (const std::exception& error) {
        // The values and the baseline are left alone, so the post stays dirty and can be saved
        // again. refresh() makes the message label visible before showMessage() scrolls to it.
        m_message = errorDescription(error);
        refresh();
        showMessage();
        return false;
    }
    // Moves the baseline to the stored version. Without it, the next save would still start from
    // the old version.
    loadCurrent();
    Q_EMIT dirtyChanged(false);
    return true;
}

// Changes the value but not the field. Code that sets a title itself must also update
// m_titleField, as loadCurrent() and the proofreading callback do.
void PostInlineEditor::setTitle(const QString& title)
{
    m_title = title;
    edited();
}

void PostInlineEditor::setMarkdown(const QString& markdown)
{
    m_markdown = markdown;
    edited();
}

// refresh() hands the new format back to m_postText together with the text, so a call from code
// shows up there too.
void PostInlineEditor::setFormat(const QString& format)
{
    m_format = format;
    edited();
}

void PostInlineEditor::setXArticleID(const QString& id)
{
    m_xArticleID = id;
    edited();
}

void PostInlineEditor::setProofreading(StudioProofreadAction::Check check, std::function<bool()> agentConnected)
{
    // Replaced on each call, while `check` is used just the first time, when the action is
    // created.
    m_agentConnected = std::move(agentConnected);
    if (!m_proofread) {
        m_proofread = new StudioProofreadAction(std::move(check), [this](const ProofreadDocument& corrected) {
            // Through the fields, so that one undo in each takes the corrections back.
            replaceAsOneEdit(m_titleField->field()->document(), corrected.title);
            // When the text widget reports that it made no such edit, the corrected text is put
            // straight into m_markdown, and refresh() passes it on.
            if (!m_postText->replaceAsOneEdit(corrected.body))
                setMarkdown(corrected.body);
            // Setting both the field and the value leaves m_title corrected whether or not the
            // change to the document came back as titleEdited.
            m_titleField->setTitle(corrected.title);
            setTitle(corrected.title);
        });
        // The constructor gave m_editor a QVBoxLayout, which the cast relies on. The action goes
        // right below the text, above the note.
        auto* column = static_cast<QVBoxLayout*>(m_editor->layout());
        column->insertWidget(column->indexOf(m_postText) + 1, m_proofread);
    }
    refresh();
}

void PostInlineEditor::showHistory(bool shown)
{
    // History doesn't open over unsaved edits, even when called from code rather than the button,
    // which refresh() disables then. Closing has no such condition.
    if (shown == showingHistory() || (shown && isDirty()))
        return;
    if (shown) {
        m_history = new ContentRevisionHistoryPage(m_record, m_workspace);
        connect(m_history, &ContentRevisionHistoryPage::back, this, [this] { showHistory(false); });
        connect(m_history, &ContentRevisionHistoryPage::restored, this, [this] { Q_EMIT saved(); });
        m_stack->addWidget(m_history);
        m_stack->setCurrentWidget(m_history);
    } else {
        m_stack->setCurrentWidget(m_editorScroll);
        // Closing can come from the page's own back signal, so deleting it at once would destroy
        // the sender while it is still emitting. The pointer is cleared right away so that
        // showingHistory() turns false now.
        m_history->deleteLater();
        m_history = nullptr;
    }
}

// Another save (here, another window, an agent) shows at once unless the writer has edits.
void PostInlineEditor::followWorkspace()
{
    // recordsChanged with an unchanged stamp needs no reload. When edits block the reload,
    // m_seenUpdatedAt keeps its old value, so a later signal still picks up the change once the
    // edits are gone.
    const QString updatedAt = current()[RecordField::updatedAt];
    if (updatedAt != m_seenUpdatedAt && !isDirty())
        loadCurrent();
}

void PostInlineEditor::createLinkedArticle()
{
    // The article is made from the stored post, so the edits have to be in it first.
    if (!saveChanges())
        return;
    try {
        const WorkspaceRecord article = publishing::linkedArticleDraft(m_workspace, current());
        // Reloading takes in whatever that call stored on the post, such as its link, before the
        // article opens. If the call throws, the earlier save stands and the error goes to the
        // workspace, not to the message line.
        loadCurrent();
        Q_EMIT openArticle(article, current());
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void PostInlineEditor::attachVideo()
{
    if (m_attaching)
        return;
    // Choosing comes before saving, so closing the chooser without a file leaves the edits unsaved
    // and untouched.
    const std::optional<QString> chosen = MediaFileChooser::chooseMedia(m_workspace, {QStringLiteral("*.mp4")}, window());
    // The edits are stored first; the post's present video is not checked, since it is being replaced.
    if (!chosen || !save(false))
        return;
    // Set before refresh(), which reads it through attachingVideo() to disable the column and show
    // the progress bar.
    m_attaching = CancellationToken();
    m_message.reset();
    m_videoProgress->setValue(0);
    refresh();
    // current() is read after the save, so the coroutine starts from the stored post. Its
    // arguments are passed by value because they must last beyond this function.
    QCoro::connect(runAttach(*chosen, current(), *m_attaching), this, [] {});
}

QCoro::Task<void> PostInlineEditor::runAttach(QString path, WorkspaceRecord post, CancellationToken token)
{
    // Taken before the first suspension, since `this` may be destroyed while the copy runs.
    QPointer<PostInlineEditor> self(this);
    media::VideoAttachOptions options = showingCopyProgress(token, m_videoProgress);
    QCoro::Task<WorkspaceRecord> attaching = attachVideoToPost(m_workspace, std::move(post), std::move(path), std::move(options));
    QCoro::Task<std::optional<QString>> finishing = failureOf(std::move(attaching));
    // A failure arrives as a sentence and a success as an empty optional, so assigning it to
    // m_message below also clears an older message.
    const std::optional<QString> failure = co_await std::move(finishing);
    if (!self)
        co_return;
    // Cleared before refresh() so that the column is enabled again. The button can take focus only
    // after that, having lost it when the column was disabled.
    m_attaching.reset();
    m_message = failure;
    refresh();
    if (m_videoButton->isVisible())
        m_videoButton->setFocus(Qt::OtherFocusReason);
    if (failure)
        showMessage();
}

void PostInlineEditor::showMessage()
{
    // A zero timer runs once control is back in the event loop, after the label has been made
    // visible. With `this` as its context it is dropped if the editor is destroyed, and the
    // visibility test covers history having opened meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (m_messageLabel->isVisible())
            m_editorScroll->ensureWidgetVisible(m_messageLabel, 0, 16);
    });
}

void PostInlineEditor::edited()
{
    const bool dirty = isDirty();
    // This has to come before m_reportedDirty is updated, because it needs the previous state.
    // Typing a letter calls the keeper's edited(); deleting it again calls stored() once, and
    // further clean calls leave the keeper alone.
    if (m_recovery && dirty)
        m_recovery->edited();
    else if (m_recovery && m_reportedDirty)
        m_recovery->stored();
    // The signal marks a change of state, so ten keystrokes in a clean post emit
    // dirtyChanged(true) once.
    if (dirty != m_reportedDirty) {
        m_reportedDirty = dirty;
        Q_EMIT dirtyChanged(dirty);
    }
    refresh();
}

void PostInlineEditor::refresh()
{
    const bool dirty = isDirty();
    m_save->setEnabled(dirty);
    m_historyButton->setEnabled(!dirty);
    m_note->setVisible(holdsASlot(m_record.scheduleState()));
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    // Status and video come from the stored post, while the text, format and title shown are the
    // edited values.
    const WorkspaceRecord shown = current();
    m_postText->setDraft(shown, m_markdown, m_format);
    const std::optional<ScheduleStatus> shownStatus = shown.scheduleState();
    m_articlePicker->setVisible(m_record.platform() == SocialPlatform::x && !isOnItsWayOut(shownStatus));
    m_articlePicker->refresh();

    // The video row and the article picker go by different status tests, so one can be hidden
    // while the other still shows.
    m_videoRow->setVisible(uploadsMP4Video(shown.platform()) && !mayAlreadyBeOut(shownStatus));
    m_videoButton->setText(needsNativePostVideo(shown) ? QStringLiteral("Replace video…") : QStringLiteral("Attach video…"));
    // A post without a video gives an undefined value at each step, not an error, so the name ends
    // up empty and hidden.
    const QJsonValue name = shown.fields.value(RecordField::video).toObject().value(RecordField::name);
    m_videoName->setText(name.isString() ? name.toString() : QString());
    // While a video is copied in, its progress stands where the name is, and nothing can be used.
    m_videoName->setVisible(name.isString() && !attachingVideo());
    m_videoProgress->setVisible(attachingVideo());
    // Back and Save sit inside m_editor, so their shortcuts are off too until the attaching ends.
    m_editor->setEnabled(!attachingVideo());
    if (m_proofread) {
        // The action gets the edited values on each refresh, so proofreading works on unsaved
        // text.
        m_proofread->setDocument({m_title, QString(), m_markdown});
        // The first test guards against an empty std::function, which throws when called. The
        // agent is asked only during a refresh, so its coming or going shows at the next one.
        m_proofread->setVisible(m_agentConnected && m_agentConnected() && !postWordsSettled(shown));
    }
}

} // namespace quillmere::editors
