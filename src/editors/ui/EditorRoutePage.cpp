/*
 * Stands in for editor routes that have no editor, with a titled frame, a Close button and one
 * muted sentence. The static registration gives the registry a factory for such routes and then
 * registers the record editor's own route. The page holds the navigator by reference, so the
 * navigator must outlive it, and closing goes through the navigator instead of the page hiding
 * itself.
 */
#include "editors/ui/EditorRoutePage.h"

#include "base/NotBuiltYet.h"
#include "design/controls/StudioButton.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/ui/RecordRoute.h"
#include "pages/StudioEditorPage.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "views/PostPreviewParts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::editors {

EditorRoutePage::EditorRoutePage(const QString& title, Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("routeFrame"));
    auto* close = new StudioButton(QStringLiteral("Close"), QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("route.close"));
    connect(close, &QPushButton::clicked, this, [this] { m_navigator.closeRoute(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The record, plan and newsletter editors come with their own work; until then the frame says so
    // rather than showing an empty page.
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(36, 24, 36, 24);
    auto* waiting = library::mutedLabel(notBuiltYetSentence,
                                        studioTextFont(StudioTextStyle::callout), body);
    waiting->setObjectName(QStringLiteral("route.unavailable"));
    bodyLayout->addWidget(waiting);
    // The stretch takes the spare height, so the sentence stays at the top.
    bodyLayout->addStretch();
    layout->addWidget(new StudioEditorPage(title, close, body));
}

void EditorRoutePage::registerIn(PageRegistry& registry)
{
    registry.setUnbuiltEditor([](const Route& route, Navigator& navigator) {
        // A route without a title gets an empty one.
        return new EditorRoutePage(route.title().value_or(QString()), navigator);
    });
    registerRecordRoute(registry);
}

} // namespace quillmere::editors
