#include "editors/ui/EditorRoutePage.h"

#include "app/ui/PageRegistry.h"
#include "design/controls/StudioButton.h"

namespace quillmere::editors {

EditorRoutePage::EditorRoutePage(const EditorRoute& route, Navigator& navigator, QWidget* parent)
    : PageFrame(routeTitle(route.kind), QStringLiteral("routeFrame"), parent)
    , m_navigator(navigator)
{
    auto* close = new StudioButton(QStringLiteral("Close"), QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("route.close"));
    connect(close, &QPushButton::clicked, this, [this] { m_navigator.closeRoute(); });
    placeUnderTitle(close);
}

void EditorRoutePage::registerIn(PageRegistry& registry)
{
    registry.setRoutes([](const EditorRoute& route, Navigator& navigator) { return new EditorRoutePage(route, navigator); });
}

} // namespace quillmere::editors
