/*
 * Makes a button prominent and keeps it from filling the available width.
 */
#include "design/controls/PrimaryActionStyle.h"

#include "design/controls/StudioButton.h"

namespace quillmere {

void applyPrimaryActionStyle(StudioButton& button)
{
    button.setProminent(true);
    button.setFillsWidth(false);
}

} // namespace quillmere
