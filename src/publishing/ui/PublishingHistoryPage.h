#pragma once
// The publishing history shown as a page of its own, with a Close button, for the route that
// names it; the Connections page shows the same history as one of its groups.

#include <QWidget>

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
} // namespace quillmere

namespace quillmere::publishing {

class PublishingHistory;

class PublishingHistoryPage final : public QWidget {
    Q_OBJECT
public:
    explicit PublishingHistoryPage(Navigator& navigator, QWidget* parent = nullptr);

    static void registerIn(PageRegistry& registry);

    // As PublishingHistory::confirmRetry.
    void confirmRetry(const QString& publicationID);

private:
    Navigator& m_navigator;
    StudioButton* m_close;
    PublishingHistory* m_history;
};

} // namespace quillmere::publishing
