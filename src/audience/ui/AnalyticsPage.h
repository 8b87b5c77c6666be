#pragma once
// The analytics page: how published posts did. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace audience {

class AnalyticsPage final : public PageFrame {
    Q_OBJECT
public:
    explicit AnalyticsPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace audience
} // namespace quillmere
