#pragma once
// The research page: briefs and their dated sources. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace research {

class ResearchPage final : public PageFrame {
    Q_OBJECT
public:
    explicit ResearchPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace research
} // namespace quillmere
