#pragma once
// The research page: briefs and their dated sources. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"
#include "pages/PageRegistry.h"

namespace quillmere::research {

class ResearchPage final : public PageFrame {
    Q_OBJECT
public:
    explicit ResearchPage(Navigator&, QWidget* parent = nullptr)
        : PageFrame(WorkspacePage::research, parent)
    {
        sayNotAvailableYet(QStringLiteral("Research briefs and their sources are not available yet."));
    }
    static void registerIn(PageRegistry& registry)
    {
        registry.add(WorkspacePage::research, PageRegistry::factory<ResearchPage>());
    }
};

} // namespace quillmere::research
