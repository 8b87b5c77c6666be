#pragma once
// The publishing history: the workspace's latest fifty publishing attempts, posts and X articles
// alike, each with its title, platform, status, error and the links to what went out. It is the
// one place where the writer, having checked the platform by hand, lets an attempt whose outcome
// was never confirmed be tried again; the program never retries such an attempt by itself. The
// list follows the workspace's records and holds no state but the confirmation it has open.

#include <QWidget>

class QVBoxLayout;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
} // namespace quillmere

namespace quillmere::publishing {

class PublishingHistoryPage final : public QWidget {
    Q_OBJECT
public:
    explicit PublishingHistoryPage(Navigator& navigator, QWidget* parent = nullptr);

    static void registerIn(PageRegistry& registry);

    // Asks whether the platform was checked, then releases the attempt for another try; a refusal
    // goes to the window's error line.
    void confirmRetry(const QString& publicationID);

private:
    void rebuild();
    // Rebuilds once the event that changed the records has finished.
    void scheduleRebuild();

    Navigator& m_navigator;
    StudioButton* m_close;
    QVBoxLayout* m_list;
    QWidget* m_rows = nullptr;
    bool m_rebuildQueued = false;
    // The writer answered a row's question: the rebuilt list gives the focus to the page.
    bool m_refocus = false;
};

} // namespace quillmere::publishing
