#pragma once
// A window stand-in for the library pages: the recording navigator with the library's real page
// states, which the pages show and the tests set.

#include "app/ui/RegisterPages.h"
#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/DraftsBrowserState.h"
#include "support/RecordingNavigator.h"

namespace quillmere::test {

class TestNavigator final : public RecordingNavigator {
public:
    explicit TestNavigator(Workspace& workspace)
        : RecordingNavigator(workspace, libraryPages())
    {
    }

    // The drafts browser's state, which the pages show and the tests set.
    library::DraftsBrowserState& drafts() const { return state<library::DraftsBrowserState>(); }

private:
    static PageRegistry libraryPages()
    {
        PageRegistry registry;
        library::DraftsBrowserPage::registerIn(registry);
        // The post editor and the article panel in the panes, as the program hands them over.
        wireLibraryEditors();
        return registry;
    }
};

} // namespace quillmere::test
