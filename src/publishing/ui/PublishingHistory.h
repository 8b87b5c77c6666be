#pragma once
// The publishing history: the "Publishing history" group with the workspace's latest fifty
// publishing attempts, posts and X articles alike, each with its title, platform, status, error and
// the links to what went out. It is the one place where the writer, having checked the platform by
// hand, lets an attempt whose outcome was never confirmed be tried again; the program never
// retries such an attempt by itself. The list follows the workspace's records and holds no state
// but the confirmation it has open. The Connections page shows it below its cards.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillmere {
class Navigator;
} // namespace quillmere

namespace quillmere::publishing {

class PublishingHistory final : public QWidget {
    Q_OBJECT
public:
    explicit PublishingHistory(Navigator& navigator, QWidget* parent = nullptr);

    // Asks whether the platform was checked, then releases the attempt for another try; a refusal
    // goes to the window's error line.
    void confirmRetry(const QString& publicationID);
    // Where the keys go when the row or the question that had them goes; without one, to the first
    // control of the list drawn anew.
    void setFocusFallback(QWidget* widget) { m_fallback = widget; }

private:
    void rebuild();
    // Rebuilds once the event that changed the records has finished.
    void scheduleRebuild();

    Navigator& m_navigator;
    QVBoxLayout* m_list;
    QWidget* m_rows = nullptr;
    QPointer<QWidget> m_fallback;
    bool m_rebuildQueued = false;
    // The writer answered a row's question: the rebuilt list takes the focus back.
    bool m_refocus = false;
};

} // namespace quillmere::publishing
