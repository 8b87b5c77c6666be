#pragma once
// The analytics page: how published posts did. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"
#include "pages/PageRegistry.h"

namespace quillmere::audience {

class AnalyticsPage final : public PageFrame {
    Q_OBJECT
public:
    explicit AnalyticsPage(Navigator&, QWidget* parent = nullptr)
        : PageFrame(WorkspacePage::analytics, parent)
    {
        sayNotAvailableYet(QStringLiteral("Analytics for published posts are not available yet."));
    }
    static void registerIn(PageRegistry& registry)
    {
        registry.add(WorkspacePage::analytics, PageRegistry::factory<AnalyticsPage>());
    }
};

} // namespace quillmere::audience
