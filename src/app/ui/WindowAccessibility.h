#pragma once
// How the window's own rows, tabs and headings appear to assistive technology: a sidebar page row
// is a button and a tab a page tab, each telling whether it is the chosen one and chosen when
// pressed, a label marked as a heading is a heading, and a menu is announced each time it opens.

namespace quillmere {

// Installs the window's accessibility factory and the menus' announcer; once per process, whoever
// calls first.
void describeWindowToAssistiveTechnology();

} // namespace quillmere
