#pragma once
// The post ideas page: the ideas of the selected project. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace ideas {

class IdeasPage final : public PageFrame {
    Q_OBJECT
public:
    explicit IdeasPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace ideas
} // namespace quillmere
