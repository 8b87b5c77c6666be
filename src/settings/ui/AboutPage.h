#pragma once
// The about page: the version, the licence and where to get help. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace settings {

class AboutPage final : public PageFrame {
    Q_OBJECT
public:
    explicit AboutPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace settings
} // namespace quillmere
