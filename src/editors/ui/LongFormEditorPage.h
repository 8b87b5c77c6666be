#pragma once
// The document page of a newsletter, script or article: the bar (Back, Source or Preview, Find,
// revision history, the newsletter settings toggle, the outline menu and the save status), the
// title, subtitle and Markdown body or their preview, the newsletter settings (writing assistant,
// Markdown and HTML files, cover, audience and e-mail, the Substack box of a stored newsletter, a
// local copy of a newsletter that can no longer be edited), and the notice of a failed save or a
// message. The text saves itself through
// LongFormEditor; unsaved words are kept as a recovery copy until they are stored, and leaving
// with words that cannot be stored asks first.

#include "base/CancellationToken.h"
#include "design/writing/StudioProofreadAction.h"
#include "editors/LongFormEditor.h"
#include "editors/ui/LongFormHooks.h"
#include "pages/PageState.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quillmere {
class Navigator;
class PageRegistry;
class RecoveryKeeper;
class StudioButton;
class StudioCopyReference;
class StudioWritingAssistant;
class StudioFilterMenu;
class StudioIconButton;
class StudioSegmentedControl;
class WritingFindBar;
} // namespace quillmere

namespace quillmere::newsletters {
class NewsletterPreview;
class NewsletterSubstackControls;
} // namespace quillmere::newsletters

namespace quillmere::editors {

// The editor kind of the long-form recovery copies.
inline constexpr QLatin1StringView longFormRecoveryEditor{"longform"};

class LongFormEditorPage final : public QWidget {
    Q_OBJECT
public:
    LongFormEditorPage(Workspace& workspace, WorkspaceRecord record, LongFormHooks hooks, QWidget* parent = nullptr);
    ~LongFormEditorPage() override;
    // The page for the window, its hooks taken from the navigator's services.
    static LongFormEditorPage* create(const WorkspaceRecord& record, Navigator& navigator);
    // Shown over the drafts browser rather than as the window's route: the host closes the page and
    // hears whether it holds unsaved words.
    void setHost(std::function<void()> close, std::function<void(bool)> onDirty);
    // The frame that hands its place to the revision history or the outline of the stored copy.
    void setFrame(std::function<void(const WorkspaceRecord&)> showHistory,
                  std::function<void(const WorkspaceRecord&)> showOutline);
    // The recovery copies of long-form documents and the page state that saves before leaving.
    static void registerIn(PageRegistry& registry);
    // Makes the publishing box of an X article from the window's navigator, the article and the
    // page's save. Publishing sets it (it lies above this page).
    using XArticleControls = std::function<QWidget*(Navigator&, const WorkspaceRecord& article, std::function<bool()> save)>;
    static void setXArticleControls(XArticleControls factory);

    LongFormEditor& editor() const { return *m_editor; }
    // Saves before the window moves: true when nothing is left unsaved.
    bool saveBeforeLeaving();
    // The window's guarded moves (a sidebar row, Ctrl+Q, closing the window): saves, or, when the
    // words cannot be stored now, asks whether to leave with the recovery copy kept and waits for
    // the answer; whether the move may go on.
    bool saveOrAskBeforeLeaving();
    // Back: saves, or asks first when the words cannot be stored now.
    void leave();
    void setMode(const QString& mode);
    QString mode() const { return m_modeName; }
    // Starts the writing assistant's run (a newsletter with a stored copy only).
    void writeNewsletter();
    bool canWriteNewsletter() const;
    // Takes a Markdown file's title and text; over a newsletter that holds either, asks first.
    void importMarkdown();
    void exportMarkdown();
    void exportHtml();
    void makeLocalCopy();
    void setBrief(const QString& brief);
    // Opened from a post idea: the button asks for a newsletter idea until a run succeeds.
    void setIdeaOutline(bool outline);
    // Draws a cover from the description with the image provider and stores it.
    void generateCover();
    void setCoverPrompt(const QString& prompt);
    // Stops the running job (a writing run or a cover).
    void stopJob() { m_writing.cancel(); }
    // The revision panel's request: stored on the saved document, then worked on.
    QCoro::Task<void> submitRevision(QString text);
    const QSet<QString>& chosenReferences() const { return m_sources; }
    // The research references of the newsletter's project, newest first.
    QList<WorkspaceRecord> references() const;
    // Whether the project has any: before the lists are read, its sources' summaries tell, and no
    // record is read.
    bool hasReferences() const;
    int findRequests() const { return m_findRequests; }
    StudioProofreadAction* proofreadAction() const { return m_proofread; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecoveryKeeper* makeKeeper(const QString& recordID);
    // The question before leaving words that cannot be stored now: why, and Leave and keep the copy
    // or Keep editing.
    QMessageBox* leaveQuestion();
    // The writer's answer: leaving writes the copy at once and the window stops asking.
    bool leavesWith(const QMessageBox& question);
    // The record's state word as the notices name it ("unknown" without one).
    static QString stateWord(const WorkspaceRecord& record);
    void refresh();
    void showRecord();
    void requestFind();
    // The one background job (a writing run or a cover): it applies its own result; a failure
    // becomes the page's message, a stop says nothing.
    using Job = std::function<QCoro::Task<void>(CancellationToken)>;
    void startJob(Job job);
    QCoro::Task<void> runJob(Job job);
    QCoro::Task<void> checkImageKey();
    // The newsletter service hands over the record an action left: it becomes the working copy
    // and the base, with the writer's unsaved words kept over it.
    void adoptServiceRecord(const WorkspaceRecord& record);
    // The cover picture of the working copy, read once per file; null without one.
    const QImage& cover();
    QWidget* buildInspector();
    QWidget* notice(const QString& name, QLabel** title, QLabel** detail, QPushButton** action);

    Workspace& m_workspace;
    LongFormHooks m_hooks;
    LongFormEditor* m_editor;
    RecoveryKeeper* m_recovery = nullptr;
    QString m_modeName = QStringLiteral("Source");
    int m_findRequests = 0;
    bool m_showingRecord = false;
    bool m_asking = false;
    bool m_focusedOnce = false;
    QString m_brief;
    CancellationToken m_writing;

    StudioButton* m_back;
    StudioSegmentedControl* m_mode;
    StudioIconButton* m_find;
    StudioIconButton* m_history;
    StudioIconButton* m_settingsToggle = nullptr;
    StudioIconButton* m_askAI;
    StudioCopyReference* m_reference;
    StudioButton* m_outlineLink;
    QWidget* m_revisionPanel;
    StudioWritingAssistant* m_assistantPanel;
    bool m_ideaOutline = false;
    StudioIconButton* m_more;
    QLabel* m_status;
    QLabel* m_updated;
    QStackedWidget* m_views;
    QWidget* m_source;
    QLineEdit* m_title;
    QLineEdit* m_subtitle;
    WritingFindBar* m_findBar;
    QPlainTextEdit* m_body;
    newsletters::NewsletterPreview* m_preview;
    StudioProofreadAction* m_proofread = nullptr;
    QWidget* m_inspector = nullptr;
    QWidget* m_assistant = nullptr;
    QPlainTextEdit* m_briefField = nullptr;
    StudioFilterMenu* m_references = nullptr;
    QSet<QString> m_sources;
    bool m_hasReferences = false;
    QLabel* m_writeNote = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_import = nullptr;
    QWidget* m_coverGroup = nullptr;
    QPushButton* m_removeCover = nullptr;
    QLabel* m_coverPreview = nullptr;
    // The cover as last read, by its file name.
    QString m_coverFile;
    QImage m_cover;
    QWidget* m_xArticle = nullptr;
    QWidget* m_generator = nullptr;
    QPlainTextEdit* m_coverPromptField = nullptr;
    QLabel* m_keyNote = nullptr;
    QPushButton* m_generate = nullptr;
    QLabel* m_working = nullptr;
    bool m_imageKey = false;
    QWidget* m_deliveryGroup = nullptr;
    QComboBox* m_audience = nullptr;
    QCheckBox* m_sendEmail = nullptr;
    QPushButton* m_localCopy = nullptr;
    newsletters::NewsletterSubstackControls* m_substack = nullptr;
    QWidget* m_saveNotice;
    QLabel* m_saveNoticeDetail;
    QWidget* m_lockedNotice;
    QLabel* m_lockedNoticeDetail;
    QWidget* m_messageNotice;
    QLabel* m_messageNoticeDetail;
};

// Keeps the open long-form page, so that the window's guarded moves save it before leaving.
class LongFormPageState final : public PageState {
    Q_OBJECT
public:
    LongFormPageState() = default;
    explicit LongFormPageState(Navigator&) {}
    void setPage(LongFormEditorPage* page) { m_page = page; }
    std::optional<bool> mayLeave() override;

private:
    QPointer<LongFormEditorPage> m_page;
};

} // namespace quillmere::editors
