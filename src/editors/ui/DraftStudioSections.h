#pragma once
// Fills the draft studio's slots with its sections: the generation controls and the reply fetch,
// the LinkedIn destination row, the linked X article, the media section with its image generation, the rewrite
// controls, the publishing actions at the foot, and the media preview sheet. Each section takes
// what it needs from the page's hooks when the page is built, and asks for the writing back end
// only when the writer acts, so a change in the settings counts at once.

namespace quillmere::editors {

// Registers every section for each page made afterwards.
void installDraftStudioSections();
// Takes them away again (tests that look at a bare page).
void removeDraftStudioSections();

} // namespace quillmere::editors
