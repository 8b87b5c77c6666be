#include "settings/ui/SupportSheet.h"

#include "pages/PageRegistry.h"

namespace quillmere::settings {

SupportSheet::SupportSheet(Navigator& navigator, QWidget* parent)
    : SheetFrame(QStringLiteral("Free software.\nSupported by people."), QStringLiteral("supportReminder"), parent)
    , m_navigator(navigator)
{
}

void SupportSheet::registerIn(PageRegistry& registry)
{
    registry.addSheet(WindowSheet::supportReminder, [](Navigator& navigator) { return new SupportSheet(navigator); });
}

} // namespace quillmere::settings
