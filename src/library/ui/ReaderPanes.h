#pragma once
// The right pane of the drafts browser as the library pages give it: the post preview and the
// long-form preview, each with the bookmark button in its header, following the drafts browser's
// full-window preview and asking the window for everything else through the Navigator's routes.
// A post is edited in place by the editor the program hands over; without one the pane keeps the
// browser's placeholder.

#include "library/ui/DraftsBrowserPages.h"

namespace quillmere {
class Navigator;
}

namespace quillmere::library {

class PostBrowser;

void installReaderPanes(PostBrowser& browser, Navigator& navigator, const DraftsBrowserPage::PostEditorFactory& postEditor);

} // namespace quillmere::library
