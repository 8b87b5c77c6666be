#include "editors/ui/EditorRoutePage.h"

#include "app/ui/PageRegistry.h"
#include "design/controls/StudioButton.h"
#include "editors/ui/StudioEditorPage.h"

#include <QVBoxLayout>

namespace quillmere::editors {

EditorRoutePage::EditorRoutePage(const EditorRoute& route, Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("routeFrame"));
    auto* close = new StudioButton(QStringLiteral("Close"), QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("route.close"));
    connect(close, &QPushButton::clicked, this, [this] { m_navigator.closeRoute(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioEditorPage(routeTitle(route.kind), close, new QWidget));
}

void EditorRoutePage::registerIn(PageRegistry& registry)
{
    registry.setRoutes([](const EditorRoute& route, Navigator& navigator) { return new EditorRoutePage(route, navigator); });
}

} // namespace quillmere::editors
