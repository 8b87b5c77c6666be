/*
 * A button with preset text, icon and object name, whose accessible name says more than the
 * visible text.
 */
#include "design/controls/StudioNewIdeaButton.h"

namespace quillmere {

StudioNewIdeaButton::StudioNewIdeaButton(QWidget* parent)
    : StudioButton(QStringLiteral("New idea"), QStringLiteral("plus"), parent)
{
    setObjectName(QStringLiteral("idea.new"));
    setAccessibleName(QStringLiteral("Draft a new idea"));
}

} // namespace quillmere
