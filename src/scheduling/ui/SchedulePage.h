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
    explicit SchedulePage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    // The title and sentence of the tab the page state holds: the schedule, or the published list.
    void follow();
    Navigator& m_navigator;
};

} // namespace scheduling
} // namespace quillmere
