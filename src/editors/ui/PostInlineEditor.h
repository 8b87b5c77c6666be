#pragma once
// Edits one post (a draft, or an open idea whose topic stands in for the title) where the writer
// reads it: its title, its Markdown text, its X format and its linked X article. Nothing is
// written until Save; a save runs in one immediate transaction against the version the edits
// started from, so a post changed meanwhile elsewhere is refused rather than overwritten. The
// revision history opens in its place; an X post links, opens or creates its X article, saving
// first; and a post on X, LinkedIn or Instagram takes a local MP4 video, saving first, then copying
// the video in while the editor waits, and storing the post with it at once. A draft whose video
// would not post is not saved: the check's sentence shows and the edits stay. The reader that hosts
// it learns of leaving, saves and unsaved edits through its signals.

#include "base/CancellationToken.h"
#include "design/writing/StudioProofreadAction.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace quillmere {
class RecoveryCopies;
class RecoveryKeeper;
class StudioCopyReference;
class StudioScrollView;
class Workspace;
} // namespace quillmere

namespace quillmere::editors {

class ContentRevisionHistoryPage;
class DraftArticlePicker;
class DraftPostText;
class DraftTitleField;

class PostInlineEditor final : public QWidget {
    Q_OBJECT
public:
    PostInlineEditor(Workspace& workspace, const WorkspaceRecord& record, QWidget* parent = nullptr);
    // A video still being copied in is given up; its post stays as it was.
    ~PostInlineEditor() override;

    // The stored post with the record's id, or the record itself once it left the workspace.
    WorkspaceRecord current() const;
    // The edited values take the current post's, and the edits start from it.
    void loadCurrent();
    // Saves the edited values; true when there was nothing to save or the save took. A failure's
    // sentence goes to the message line and the edits stay.
    bool saveChanges();
    bool isDirty() const;
    // Keeps a copy of unsaved edits in `copies` until they are saved or discarded, and takes back
    // the copy the writer chose to restore into this post.
    void keepRecoveryCopies(RecoveryCopies* copies);
    void setTitle(const QString& title);
    void setMarkdown(const QString& markdown);
    void setFormat(const QString& format);
    void setXArticleID(const QString& id);
    void showHistory(bool shown);
    // Offers proofreading of the title and the text through `check` while `agentConnected` answers
    // true and the words are not on their way out; the corrections become edits like the writer's.
    void setProofreading(StudioProofreadAction::Check check, std::function<bool()> agentConnected);
    StudioProofreadAction* proofreadAction() const { return m_proofread; }

    const QString& title() const { return m_title; }
    const QString& markdown() const { return m_markdown; }
    const std::optional<QString>& message() const { return m_message; }
    bool showingHistory() const { return m_history != nullptr; }
    ContentRevisionHistoryPage* history() const { return m_history; }
    DraftTitleField* titleField() const { return m_titleField; }
    DraftPostText* postText() const { return m_postText; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* historyButton() const { return m_historyButton; }
    DraftArticlePicker* articlePicker() const { return m_articlePicker; }
    QPushButton* videoButton() const { return m_videoButton; }
    QLabel* videoName() const { return m_videoName; }
    QProgressBar* videoProgress() const { return m_videoProgress; }
    // Asks for an MP4 file, saves the edits, then copies the video in and stores the post with it;
    // the editor can't be used until that ends. A failure's sentence goes to the message line.
    void attachVideo();
    bool attachingVideo() const { return m_attaching.has_value(); }

Q_SIGNALS:
    void back();
    // The post was saved from here, or an earlier revision restored.
    void saved();
    void dirtyChanged(bool dirty);
    void openArticle(const quillmere::WorkspaceRecord& article, const quillmere::WorkspaceRecord& post);

private:
    WorkspaceRecord base() const { return m_baseline.value_or(m_record); }
    void edited();
    void refresh();
    // Scrolls the failure's sentence, under the text, into sight once the column has laid it out.
    void showMessage();
    void followWorkspace();
    void createLinkedArticle();
    // The save; `checkVideo` false leaves out the check of the post's video, for the save before
    // that video is replaced (and checked) anyway.
    bool save(bool checkVideo);
    QCoro::Task<void> runAttach(QString path, WorkspaceRecord post, CancellationToken token);

    Workspace& m_workspace;
    WorkspaceRecord m_record;
    std::optional<WorkspaceRecord> m_baseline;
    QString m_title;
    QString m_markdown;
    QString m_format;
    QString m_xArticleID;
    std::optional<QString> m_message;
    bool m_reportedDirty = false;
    RecoveryKeeper* m_recovery = nullptr;
    QString m_seenUpdatedAt;
    // Set while a video is being attached.
    std::optional<CancellationToken> m_attaching;

    QStackedLayout* m_stack;
    QWidget* m_editor;
    StudioScrollView* m_editorScroll = nullptr;
    ContentRevisionHistoryPage* m_history = nullptr;
    DraftTitleField* m_titleField;
    DraftArticlePicker* m_articlePicker;
    QWidget* m_videoRow;
    QPushButton* m_videoButton;
    QLabel* m_videoName;
    QProgressBar* m_videoProgress;
    DraftPostText* m_postText;
    QPushButton* m_save;
    QPushButton* m_historyButton;
    QLabel* m_note;
    QLabel* m_messageLabel;
    StudioProofreadAction* m_proofread = nullptr;
    std::function<bool()> m_agentConnected;
};

} // namespace quillmere::editors
