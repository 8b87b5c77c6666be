#pragma once
// The schedule page: posts ready to schedule, scheduled, and the published history on its last tab. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace scheduling {

class SchedulePage final : public PageFrame {
    Q_OBJECT
public:
    explicit SchedulePage(Navigator&, QWidget* parent = nullptr)
        : PageFrame(WorkspacePage::schedule, parent)
    {
    }
    static void registerIn(PageRegistry& registry);
};

} // namespace scheduling
} // namespace quillmere
