#pragma once
// How the window's own rows, tabs and headings appear to assistive technology: a sidebar page row
// is a button and a tab a page tab, each telling whether it is the chosen one and chosen when
// pressed, and a label marked as a heading is a heading.

namespace quillmere {

// Installs the window's accessibility factory; once per process, whoever calls first.
void describeWindowToAssistiveTechnology();

} // namespace quillmere
