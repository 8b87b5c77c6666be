#pragma once
// The full-window page that acts on one post idea, in the mode it was opened for: drafting it per
// platform (with an X quote draft of the post it cites), rewriting it from the writer's feedback
// (and restoring the earlier wording), or its image. The page writes nothing itself: every change
// goes through the content studio, which checks the page's copy of the idea against the stored one.
// `progress` is its only busy flag: set before the first suspension, it disables every control
// that could start or disturb a run, the leave button and Escape included.

#include "ideas/IdeaRoutes.h"
#include "ideas/ui/IdeaPageSupport.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioButton;
class StudioToggle;

namespace ideas {

class IdeaImagePreview;

class IdeaActionPage final : public QWidget {
    Q_OBJECT
public:
    IdeaActionPage(const IdeaActionRoute& route, Navigator& navigator, ModelSource model, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    static QString title(IdeaAction action);
    // "Create drafts", "Create 1 draft", or "Create <n> drafts".
    static QString createLabel(qsizetype chosen);

    const WorkspaceRecord& idea() const { return m_idea; }
    IdeaAction action() const { return m_action; }
    const std::optional<QString>& progress() const { return m_progress; }
    const std::optional<QString>& failure() const { return m_failure; }
    QStringList chosen() const;
    // The idea's `versions`, with the entries of `mobileWritingVersions` on other platforms.
    QHash<QString, QString> linked() const;

    StudioButton* leaveButton() const { return m_leave; }
    StudioButton* primaryButton() const { return m_primary; }
    // The platform toggles by key; platforms already drafted have none.
    const QHash<QString, StudioToggle*>& toggles() const { return m_toggles; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Where the keyboard starts when the page is shown.
    QWidget* startingFocus();
    QWidget* buildPreview();
    QWidget* buildDraftSection();
    QWidget* buildFeedbackSection();
    QWidget* buildImageSection();
    void rebuildMode();
    void refresh();
    void write(QStringList platforms, bool manualQuote);
    void applyFeedback();
    void restore();
    void generateImage();
    void attachImage();
    void removeImage();
    QCoro::Task<void> runWrite(QStringList platforms, bool manualQuote);
    QCoro::Task<void> runFeedback();
    QCoro::Task<void> runGenerate();
    QCoro::Task<void> checkImageKey();
    void fail(const std::exception& error);
    std::optional<QString> imagePath() const;

    Navigator& m_navigator;
    ModelSource m_model;
    WorkspaceRecord m_idea;
    IdeaAction m_action;
    QSet<QString> m_chosen;
    std::optional<QString> m_progress;
    std::optional<QString> m_failure;
    std::optional<bool> m_imageKeySaved;
    int m_keyCheck = 0;

    StudioButton* m_leave = nullptr;
    StudioButton* m_primary = nullptr;
    QLabel* m_previewTitle = nullptr;
    QLabel* m_previewText = nullptr;
    QVBoxLayout* m_modeHolder = nullptr;
    QWidget* m_mode = nullptr;
    QHash<QString, StudioToggle*> m_toggles;
    QList<QWidget*> m_busyControls;
    QPlainTextEdit* m_notes = nullptr;
    QPlainTextEdit* m_imagePrompt = nullptr;
    QString m_imagePromptText;
    StudioButton* m_generate = nullptr;
    QLabel* m_keyHint = nullptr;
    QLabel* m_failureLabel = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressLabel = nullptr;
    QWidget* m_draftNote = nullptr;
};

} // namespace ideas
} // namespace quillmere
