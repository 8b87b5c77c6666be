#pragma once
// The research page: for the selected project, a tab with the last-30-days brief and one tab per
// research platform, and below either the project's saved references. It keeps its state while it
// shows one project (a new project, or coming back from another page, starts it afresh), loads
// whenever its request changes, and reaches the window only through the Navigator. The searches
// come in through ResearchRuns; what research may use of the keyring and the connections is asked
// each time the page loads.

#include "base/CancellationToken.h"
#include "research/ResearchPageLoader.h"
#include "research/ResearchPageState.h"

#include <QSet>
#include <QWidget>

class QLabel;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioButton;
class StudioTabs;

namespace research {

class BriefSection;
class PlatformSection;
class SavedReferencesSection;

class ResearchPage final : public QWidget {
    Q_OBJECT
public:
    ResearchPage(Navigator& navigator, ResearchRuns runs, CredentialsCheck credentials, QWidget* parent = nullptr);
    ~ResearchPage() override;
    // The page with the searches this build has and the keyring's answers.
    static void registerIn(PageRegistry& registry);
    // What the keyring and the connections allow, as the window's services answer.
    static CredentialsCheck keyringCredentials(Navigator& navigator);
    // The searches the page runs, over the program's HTTP client, keyring and writing back end.
    static ResearchRuns programRuns(Navigator& navigator);

    ResearchPageState& state() { return m_state; }
    StudioTabs* tabs() const { return m_tabs; }
    StudioButton* refreshButton() const { return m_refresh; }
    QWidget* progressRow() const { return m_progress; }
    StudioButton* stopButton() const { return m_stop; }
    QLabel* sourceProgressLabel() const { return m_sourceProgress; }
    QLabel* sourceFailuresLabel() const { return m_sourceFailures; }
    QLabel* errorLabel() const { return m_errorText; }
    BriefSection* briefSection() const { return m_brief; }
    PlatformSection* platformSection() const { return m_platform; }
    SavedReferencesSection* references() const { return m_references; }

protected:
    bool event(QEvent* event) override;

private:
    void scheduleUpdate();
    void updateNow();
    void scheduleLoad();
    void startLoad();
    void projectChanged();
    void stopSearch();

    Navigator& m_navigator;
    ResearchPageState m_state;
    ResearchPageLoader m_loader;
    CancellationToken m_running;
    bool m_updateQueued = false;
    bool m_loadQueued = false;
    // The window showed another page since this one was last on screen.
    bool m_leftPage = false;
    QSet<QString> m_expandedExcerpts;

    StudioTabs* m_tabs = nullptr;
    StudioButton* m_refresh = nullptr;
    QWidget* m_progress = nullptr;
    StudioButton* m_stop = nullptr;
    QLabel* m_sourceProgress = nullptr;
    QLabel* m_sourceFailures = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    BriefSection* m_brief = nullptr;
    PlatformSection* m_platform = nullptr;
    SavedReferencesSection* m_references = nullptr;
};

} // namespace research
} // namespace quillmere
