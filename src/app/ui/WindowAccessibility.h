#pragma once
// How the window's own rows and headings appear to assistive technology: a sidebar page row is a
// button that tells whether it is the selected one, and a label marked as a heading is a heading.

namespace quillmere {

// Installs the window's accessibility factory; once per process, whoever calls first.
void describeWindowToAssistiveTechnology();

} // namespace quillmere
