#pragma once
// The document page of a newsletter, script or article: the bar (Back, Source or Preview, Find,
// revision history, the newsletter settings toggle, the outline menu and the save status), the
// title, subtitle and Markdown body or their preview, the newsletter settings (writing assistant,
// Markdown and HTML files, cover, audience and e-mail, a local copy of a newsletter that can no
// longer be edited), and the notice of a failed save or a message. The text saves itself through
// LongFormEditor; unsaved words are kept as a recovery copy until they are stored, and leaving
// with words that cannot be stored asks first.

#include "base/CancellationToken.h"
#include "editors/LongFormEditor.h"
#include "pages/PageState.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace quillmere {
class Navigator;
class PageRegistry;
class Preferences;
class RecoveryCopies;
class RecoveryKeeper;
class StudioButton;
class StudioFilterMenu;
class StudioIconButton;
class StudioSegmentedControl;
} // namespace quillmere

namespace quillmere::editors {

// The editor kind of the long-form recovery copies.
inline constexpr QLatin1StringView longFormRecoveryEditor{"longform"};

// What the page needs of the window and the program.
struct LongFormHooks {
    Preferences* preferences = nullptr;
    RecoveryCopies* recoveryCopies = nullptr;
    std::function<bool()> substackBusy;
    // Whether writing can run (cloud providers chosen, or an agent connected).
    std::function<bool()> writingAvailable;
    // Writes the newsletter from a direction and references; the record as stored afterwards.
    std::function<QCoro::Task<WorkspaceRecord>(WorkspaceRecord, QString, QSet<QString>, CancellationToken)> writeNewsletter;
    // The file panels: the chosen path, or empty when cancelled.
    std::function<QString(const QString& caption, const QString& filter)> chooseOpenPath;
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)> chooseSavePath;
    std::function<void(bool)> onDirty;
    // The page is done: the window closes it.
    std::function<void()> close;
    // The frame shows the revision history or the outline of the stored copy.
    std::function<void(const WorkspaceRecord&)> showHistory;
    std::function<void(const WorkspaceRecord&)> showOutline;
    // Shown as the workspace's short success notice.
    std::function<void(const QString&)> notice;
};

class LongFormEditorPage final : public QWidget {
    Q_OBJECT
public:
    LongFormEditorPage(Workspace& workspace, WorkspaceRecord record, LongFormHooks hooks, QWidget* parent = nullptr);
    ~LongFormEditorPage() override;
    // The page for the window, its hooks taken from the navigator's services.
    static LongFormEditorPage* create(const WorkspaceRecord& record, Navigator& navigator);
    // The recovery copies of long-form documents and the page state that saves before leaving.
    static void registerIn(PageRegistry& registry);

    LongFormEditor& editor() const { return *m_editor; }
    // Saves before the window moves: true when nothing is left unsaved.
    bool saveBeforeLeaving();
    // Back: saves, or asks first when the words cannot be stored now.
    void leave();
    void setMode(const QString& mode);
    QString mode() const { return m_modeName; }
    // Starts the writing assistant's run (a newsletter with a stored copy only).
    void writeNewsletter();
    bool canWriteNewsletter() const;
    void importMarkdown();
    void exportMarkdown();
    void exportHtml();
    void makeLocalCopy();
    void setBrief(const QString& brief);
    const QSet<QString>& chosenReferences() const { return m_sources; }
    // The research references of the newsletter's project, newest first.
    QList<WorkspaceRecord> references() const;
    int findRequests() const { return m_findRequests; }

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecoveryKeeper* makeKeeper(const QString& recordID);
    void refresh();
    void showRecord();
    void requestFind();
    QCoro::Task<void> runWriting(WorkspaceRecord record, QString brief, QSet<QString> sources);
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
    QString m_brief;
    CancellationToken m_writing;

    StudioButton* m_back;
    StudioSegmentedControl* m_mode;
    StudioIconButton* m_find;
    StudioIconButton* m_history;
    StudioIconButton* m_settingsToggle = nullptr;
    StudioIconButton* m_more;
    QLabel* m_status;
    QLabel* m_updated;
    QStackedWidget* m_views;
    QWidget* m_source;
    QLineEdit* m_title;
    QLineEdit* m_subtitle;
    QLineEdit* m_findField;
    QPlainTextEdit* m_body;
    QTextBrowser* m_preview;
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
    QWidget* m_deliveryGroup = nullptr;
    QComboBox* m_audience = nullptr;
    QCheckBox* m_sendEmail = nullptr;
    QPushButton* m_localCopy = nullptr;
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
