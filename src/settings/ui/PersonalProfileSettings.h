#pragma once
// The personal profile page ("Voice & projects"): the writer's voice, visual style, interests,
// things to avoid, writing samples, default hashtags and research sources, edited on a copy and
// stored only by its save button, which refuses when the stored profile changed since the page
// loaded it. It can ask the writing connection to suggest a voice from the samples (through the
// style learner the writing feature hands it), fill the samples from published drafts, and take an agent's profile suggestion from the inbox at its foot
// for review: only the fields the agent proposed are laid over the page's copy, so nothing the
// writer changed since is reverted, and saving accepts the suggestion in the same transaction.

#include "base/CancellationToken.h"
#include "design/controls/StudioButton.h"
#include "settings/PersonalProfile.h"
#include "settings/ui/SamplePicker.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillmere {

class PlatformServices;
class RecoveryKeeper;
class Workspace;

namespace settings {

class SuggestionInbox;

// The editor kind (and record id) of the profile's recovery copy.
inline constexpr QLatin1StringView personalProfileRecoveryEditor{"personalProfile"};

// Reads the writer's voice, interests and things to avoid from the samples, through the writing
// connection the workspace's settings choose; stopped by the token.
using StyleLearner = std::function<QCoro::Task<personal_profile::StyleSuggestion>(Workspace&, PlatformServices&, QString samples,
                                                                                  CancellationToken token)>;

class PersonalProfileSettings final : public QWidget {
    Q_OBJECT
public:
    PersonalProfileSettings(Workspace& workspace, PlatformServices& services, StyleLearner learnStyle, QWidget* parent = nullptr);
    ~PersonalProfileSettings() override;

    // The page's state: the copy being edited, the stored profile it was loaded from, the hashtag
    // text, the suggestion under review and whether a voice suggestion awaits saving.
    const QJsonObject& profile() const { return m_profile; }
    const QJsonObject& savedProfile() const { return m_savedProfile; }
    QString hashtags() const;
    const std::optional<WorkspaceRecord>& reviewedSuggestion() const { return m_reviewed; }
    bool needsSave() const { return m_needsSave; }
    bool learning() const { return m_learning.has_value(); }
    bool hasSamples() const;
    bool hasChanges() const;

    // Loads the stored profile; called each time the page is shown.
    void reload();
    // Stores the edited profile (accepting the suggestion under review); a failure becomes the
    // workspace's error and the page keeps its state. Returns whether it was stored.
    bool save();
    // Asks the style learner for a voice from the samples.
    void learnVoice();
    // Lays the fields an agent's profile suggestion proposes over the page's copy for review.
    void loadSuggestion(const WorkspaceRecord& suggestion);
    // Opens the sample picker over the published drafts.
    void chooseSamples();

    QPlainTextEdit* textField(const QString& key) const { return m_fields.value(key); }
    QLineEdit* hashtagField() const { return m_hashtags; }
    QCheckBox* sourceToggle(const QString& source) const { return m_sources.value(source); }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* suggestButton() const { return m_suggest; }
    QLabel* samplesHint() const { return m_samplesHint; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* reloadButton() const { return m_reload; }
    QLabel* reviewLine() const { return m_reviewLine; }
    SuggestionInbox* inbox() const { return m_inbox; }
    SamplePicker* samplePicker() const { return m_picker; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void editText(const QString& key, const QString& text);
    void switchSource(const QString& source, bool on);
    void suggestionDismissed(const WorkspaceRecord& suggestion);
    // Shows the copy in the fields, without counting as an edit.
    void showProfile();
    void refresh();
    void stopLearning();

    Workspace& m_workspace;
    PlatformServices& m_services;
    StyleLearner m_learnStyle;
    QJsonObject m_profile;
    QJsonObject m_savedProfile;
    std::optional<WorkspaceRecord> m_reviewed;
    bool m_needsSave = false;
    // The running voice suggestion's token.
    std::optional<CancellationToken> m_learning;

    QHash<QString, QPlainTextEdit*> m_fields;
    QLineEdit* m_hashtags = nullptr;
    QHash<QString, QCheckBox*> m_sources;
    QPushButton* m_choose = nullptr;
    StudioButton* m_suggest = nullptr;
    QWidget* m_learningIndicator = nullptr;
    QLabel* m_samplesHint = nullptr;
    StudioButton* m_save = nullptr;
    QPushButton* m_reload = nullptr;
    QLabel* m_reviewLine = nullptr;
    SuggestionInbox* m_inbox = nullptr;
    QWidget* m_body = nullptr;
    SamplePicker* m_picker = nullptr;
    RecoveryKeeper* m_recovery = nullptr;
    // Whether the last refresh found edits, so that their copy goes once they are saved or undone.
    bool m_keptChanges = false;
};

} // namespace settings
} // namespace quillmere
