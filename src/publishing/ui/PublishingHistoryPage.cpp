/*
 * Wraps the publishing history in a scrolling editor page with a Close button, and registers that
 * page for its route. The list does the work; the page adds the way out and a place for the focus.
 */
#include "publishing/ui/PublishingHistoryPage.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/StudioEditorPage.h"
#include "publishing/PublicationRoutes.h"
#include "publishing/ui/PublishingHistory.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::publishing {

PublishingHistoryPage::PublishingHistoryPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_close(new StudioButton(QStringLiteral("Close")))
    , m_history(new PublishingHistory(navigator))
{
    setObjectName(QStringLiteral("publishingHistoryPage"));
    // Escape closes the route through the window, as this button does.
    m_close->setObjectName(QStringLiteral("route.close"));
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // The closure keeps the navigator rather than the page, which may be gone once the route
        // has closed.
        Navigator& window = m_navigator;
        window.navigate([&window] { window.closeRoute(); });
    });
    // When a row that had the focus is redrawn, the focus goes to Close. With this fallback set,
    // the list doesn't look for a control of its own.
    m_history->setFocusFallback(m_close);

    auto* content = new QWidget;
    content->setMaximumWidth(920);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 20, 36, 20);
    column->addWidget(m_history);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioEditorPage(QStringLiteral("Publishing history"), m_close, StudioPage::scrolling(content)));
}

void PublishingHistoryPage::registerIn(PageRegistry& registry)
{
    // The route's contents aren't read: the page takes all it shows from the navigator.
    registry.addEditor<PublishingHistoryRoute>([](const PublishingHistoryRoute&, Navigator& navigator) -> QWidget* {
        return new PublishingHistoryPage(navigator);
    });
}

void PublishingHistoryPage::confirmRetry(const QString& publicationID) { m_history->confirmRetry(publicationID); }

} // namespace quillmere::publishing
