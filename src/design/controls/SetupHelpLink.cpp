/*
 * An external link to a help topic, with a question mark icon and an address from StudioLinks.
 */
#include "design/controls/SetupHelpLink.h"

#include "design/controls/StudioExternalLink.h"
#include "design/theme/QuillmereTypography.h"
#include "design/controls/StudioLinks.h"

namespace quillmere {

SetupHelpLink::SetupHelpLink(const QString& title, const QString& topic, const QString& description, QWidget* parent)
    : StudioExternalLink(title, QStringLiteral("questionmark.circle"), StudioLinks::helpAddress(topic), parent)
{
    setToolTip(description + QStringLiteral(" (opens in your browser)"));
    // Screen readers get the description instead of the shorter title; the browser note stays in
    // the tooltip.
    setAccessibleName(description);
    // The callout text style.
    setFont(QuillmereTypography::interfaceFont(12));
}

} // namespace quillmere
