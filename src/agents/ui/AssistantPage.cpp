#include "agents/ui/AssistantPage.h"

#include "agents/PlanIntelligence.h"
#include "pages/PageRegistry.h"
#include "design/controls/StudioButton.h"
#include "design/theme/QuillmereTypography.h"

#include <QLabel>

namespace quillmere::agents {

AssistantPage::AssistantPage(Navigator& navigator, QWidget* parent)
    : PageFrame(QStringLiteral("Ask Quillmere"), QStringLiteral("assistant"), parent)
    , m_navigator(navigator)
{
    auto* back = new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left"));
    back->setObjectName(QStringLiteral("assistant.back"));
    connect(back, &QPushButton::clicked, this, [this] { m_navigator.closeRoute(); });
    placeUnderTitle(back);
    m_unavailable = new QLabel;
    m_unavailable->setObjectName(QStringLiteral("assistant.unavailable"));
    m_unavailable->setTextFormat(Qt::PlainText);
    m_unavailable->setWordWrap(true);
    m_unavailable->setFont(QuillmereTypography::interfaceFont(14));
    addContent(m_unavailable);
    refresh();
}

void AssistantPage::registerIn(PageRegistry& registry)
{
    registry.setAssistant(PageRegistry::factory<AssistantPage>());
}

void AssistantPage::showEvent(QShowEvent* event)
{
    // Availability is never cached: it is read again whenever the panel comes up.
    refresh();
    PageFrame::showEvent(event);
}

void AssistantPage::refresh()
{
    const auto reason = PlanIntelligence::unavailable();
    m_unavailable->setText(reason.value_or(QString()));
    m_unavailable->setVisible(reason.has_value());
}

} // namespace quillmere::agents
