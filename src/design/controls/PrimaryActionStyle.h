#pragma once
// A page's main action: the action button style, prominent, at its own width.

namespace quillmere {

class StudioButton;

void applyPrimaryActionStyle(StudioButton& button);

} // namespace quillmere
