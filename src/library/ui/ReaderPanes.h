#pragma once
// The right pane of the drafts browser as the library pages give it: the post preview and the
// long-form preview, each with the bookmark button in its header, following the drafts browser's
// full-window preview and asking the window for everything else through the Navigator's routes.
// The inline editor keeps the browser's placeholder until its view exists.

namespace quillmere {
class Navigator;
}

namespace quillmere::library {

class PostBrowser;

void installReaderPanes(PostBrowser& browser, Navigator& navigator);

} // namespace quillmere::library
