#pragma once
// The connections page: the social accounts and services this studio uses. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"
#include "pages/PageRegistry.h"

namespace quillmere::accounts {

class ConnectionsPage final : public PageFrame {
    Q_OBJECT
public:
    explicit ConnectionsPage(Navigator&, QWidget* parent = nullptr)
        : PageFrame(WorkspacePage::connections, parent)
    {
        sayNotAvailableYet(QStringLiteral("Connecting social accounts is not available yet."));
    }
    static void registerIn(PageRegistry& registry)
    {
        registry.add(WorkspacePage::connections, PageRegistry::factory<ConnectionsPage>());
    }
};

} // namespace quillmere::accounts
