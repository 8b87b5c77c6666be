#pragma once
// The composer of one post draft: platform and format, the reply target, the title and the post's
// words, the foot with its character count, copy and Markdown export, and "Save draft". Every
// widget binds to the page's DraftStudioState, which holds the working copy and the dirty flag.
// The sections other parts of the studio add (generation, LinkedIn and article options, media,
// image generation, proofreading, rewriting, the draft actions, the media preview sheet) plug into
// named slots through registered factories, in the page's order, without reworking the page.

#include "design/writing/StudioProofreadAction.h"
#include "editors/DraftGeneration.h"
#include "editors/DraftStudioState.h"
#include "providers/ProviderKey.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillmere {
class Preferences;
class RecoveryCopies;
class RecoveryKeeper;
class StudioChoicePicker;
class StudioCopyReference;
class StudioCounterLabel;
class StudioFilterMenu;
class StudioScrollView;
} // namespace quillmere

namespace quillmere::editors {

class DraftPostText;
class DraftStudioPage;
class DraftTitleField;

// The sections other parts of the studio place on the page, top to bottom.
enum class DraftStudioSlot {
    generation,      // generation controls and the reply-target fetch
    linkedInOptions, // LinkedIn destination (LinkedIn drafts only)
    articlePicker,   // the linked X article (X drafts not posting or posted)
    media,           // the media section, its thumbnail and file chooser
    imageGeneration, // image generation under the media section
    proofreading,    // the "Proofread" control (agent connected, not posting or posted)
    rewrite,         // the rewrite controls inside "Rewrite with notes"
    draftActions,    // publishing actions at the foot
};

// What the window hands the page.
struct DraftStudioHooks {
    std::function<void(bool)> onDirty;
    std::function<void(const WorkspaceRecord&)> showSchedule;
    std::function<void(const WorkspaceRecord&, std::optional<QDateTime>, std::function<void(const WorkspaceRecord&)>)> reviewPublication;
    std::function<void(const WorkspaceRecord& article, const WorkspaceRecord& post)> openArticle;
    // Whether a writing agent is connected; none counts as not connected.
    std::function<bool()> agentConnected;
    Preferences* preferences = nullptr;
    // The writing back end the settings choose, asked at the moment of each action.
    ModelSource writingModel;
    // Proofreads the title and the post's words with the writing agent; unset, no Proofread control.
    StudioProofreadAction::Check proofread;
    // Reads the reply target's X post.
    ReplyFetcher fetchReply;
    // The LinkedIn destinations of the saved account; may throw.
    std::function<QCoro::Task<QList<LinkedInDestination>>()> linkedInDestinations;
    // The image provider the settings name, and whether a key for a provider is saved (asked of
    // the keyring without reading the key).
    std::function<ProviderKey()> imageProvider;
    std::function<QCoro::Task<bool>(ProviderKey)> providerKeySaved;
    std::function<void(const QUrl&)> openURL;
    // Where unsaved words are kept until they are saved; none keeps nothing.
    RecoveryCopies* recoveryCopies = nullptr;
};

// The editor kind of the studio's recovery copies.
inline constexpr QLatin1StringView studioRecoveryEditor{"studio"};

class DraftStudioPage final : public QWidget {
    Q_OBJECT
public:
    using SectionFactory = std::function<QWidget*(DraftStudioPage&)>;
    using PreviewSheetFactory = std::function<QWidget*(DraftStudioPage&, const DraftMediaPreview&)>;
    // Registered once by the part that builds a section; every page made afterwards shows it.
    static void setSection(DraftStudioSlot slot, SectionFactory factory);
    static void setMediaPreviewSheet(PreviewSheetFactory factory);

    DraftStudioPage(Workspace& workspace, WorkspaceRecord initial, DraftStudioHooks hooks, QWidget* parent = nullptr);
    ~DraftStudioPage() override;

    DraftStudioState& state() const { return *m_state; }
    const DraftStudioHooks& hooks() const { return m_hooks; }
    // The container of a section; empty until a factory fills it.
    QWidget* slot(DraftStudioSlot slot) const;

    // The buttons' saves: a failure goes to the workspace's error and leaves the page as it was.
    bool saveDraft();
    bool readyToSchedule();
    // Proofreading's corrections, each field's as one undo step where one field holds its words;
    // the page then holds unsaved edits.
    void applyProofreading(const QString& title, const QString& body);
    // Shows the preview sheet for an attachment, when a sheet is registered.
    void showMediaPreview(const DraftMediaPreview& preview);
    void copyText();
    // Writes "# title", a blank line and the post to a Markdown file the writer picks.
    void exportMarkdown();
    // Fetches the reply target's text; the generation section provides it.
    std::function<void()> fetchReplyTarget;
    // Whether a writing back end is available (cloud keys or a connected agent).
    bool writingAvailable() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool runSave(bool toSchedule);
    // Asks whether the image provider's key is saved: on show, and when the provider changes.
    void checkImageProvider(bool force);
    QCoro::Task<void> runImageProviderCheck(ProviderKey provider, int round);
    void refresh();
    // What follows the post's words alone: the rewrite group and the character count.
    void showWords(const QString& content, bool editingTools);
    void rebuildFormats();
    // The writer picked a format in the page's one format menu.
    void chooseFormat(const QString& format);
    void enableFormats();
    QWidget* addSlot(DraftStudioSlot slot);

    Workspace& m_workspace;
    DraftStudioHooks m_hooks;
    DraftStudioState* m_state;
    RecoveryKeeper* m_recovery = nullptr;
    QHash<int, QWidget*> m_slots;
    QWidget* m_column = nullptr;
    StudioScrollView* m_scroll = nullptr;
    bool m_shownOnce = false;
    QWidget* m_overlay = nullptr;
    QLabel* m_overlayStatus = nullptr;
    QLabel* m_heading = nullptr;
    StudioCopyReference* m_reference = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_settled = nullptr;
    StudioChoicePicker* m_platform = nullptr;
    StudioFilterMenu* m_format = nullptr;
    QStringList m_formatsShown;
    QWidget* m_replyTarget = nullptr;
    QLineEdit* m_replyURL = nullptr;
    QPushButton* m_fetch = nullptr;
    QPlainTextEdit* m_replyText = nullptr;
    DraftTitleField* m_title = nullptr;
    DraftPostText* m_postText = nullptr;
    QWidget* m_rewriteGroup = nullptr;
    QPushButton* m_rewriteToggle = nullptr;
    StudioCounterLabel* m_characters = nullptr;
    // While the post's editor hands in the words it already shows, only what follows them updates.
    bool m_typing = false;
    std::optional<ProviderKey> m_checkedProvider;
    int m_providerCheck = 0;
};

} // namespace quillmere::editors
