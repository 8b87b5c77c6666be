#pragma once
// The settings page of the Obsidian vault: connect or disconnect a folder of Markdown notes, let
// connected agents browse and read it or not, list and search its notes, tick up to eight of them
// and preview them as clean text, and ask the writing model for post ideas from the previews,
// which are stored as suggestions for the writer's review. It writes only the setting
// obsidianVault and, through the suggestions, pending inbox records; everything else is view state.

#include "ideas/ObsidianVault.h"
#include "providers/ContentStudio.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillmere {
class StudioSearchField;
class StudioToggle;
class Workspace;
}

namespace quillmere::ideas {

class VaultSettings final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Shows a folder chooser with the title; none when cancelled. Empty: the system's dialog.
        std::function<std::optional<QString>(const QString& title)> chooseFolder;
        // The writing back end the settings choose, made when a suggestion is asked for.
        std::function<WritingModel()> writingModel;
        // Whether writing is available: the API connection, or a connected writing agent. The
        // settings group hands in the idea pages' own test, so the two never disagree.
        std::function<bool()> writingAvailable;
    };

    VaultSettings(Workspace& workspace, Services services, QWidget* parent = nullptr);

    const QList<VaultNote>& notes() const { return m_notes; }
    const QSet<QString>& selected() const { return m_selected; }
    const QList<VaultPreview>& previews() const { return m_previews; }
    bool busy() const { return m_busy; }

private:
    QJsonObject config() const;
    void refresh();
    void chooseFolder();
    void disconnectVault();
    // A new folder or none: the listing, the selection and the previews start empty.
    void forgetNotes();
    void setAgentsAllowed(bool allowed);
    void listNotes();
    void previewSelection();
    void noteToggled(const QString& id, StudioToggle* toggle, bool on);
    void rebuildNotes();
    void rebuildPreviews();
    QCoro::Task<void> suggest();
    // Stores the setting; false (and the error shown) when the store refuses.
    bool store(const QJsonValue& value);

    Workspace& m_workspace;
    Services m_services;
    QList<VaultNote> m_notes;
    QSet<QString> m_selected;
    QList<VaultPreview> m_previews;
    bool m_busy = false;

    QLabel* m_name;
    QPushButton* m_disconnect;
    QWidget* m_connected;
    StudioToggle* m_allowAgents;
    StudioSearchField* m_search;
    QPushButton* m_preview;
    QVBoxLayout* m_noteList;
    QWidget* m_previewArea;
    QVBoxLayout* m_previewList;
    QPushButton* m_suggest;
    QProgressBar* m_progress;
};

} // namespace quillmere::ideas
