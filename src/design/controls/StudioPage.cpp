#include "design/controls/StudioPage.h"

#include "design/controls/StudioPageLayout.h"
#include "design/controls/StudioScrollView.h"

namespace quillmere {

StudioPage::StudioPage(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new StudioPageLayout(this);
    layout->addWidget(content);
}

StudioScrollView* StudioPage::scrolling(QWidget* content, QWidget* parent)
{
    auto* view = new StudioScrollView(Qt::Vertical, parent);
    view->setContent(new StudioPage(content));
    return view;
}

} // namespace quillmere
