#pragma once
// The writing studio page: the open social post's editor. It reaches the window only through the Navigator.

#include "app/ui/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace editors {

class WritingStudioPage final : public PageFrame {
    Q_OBJECT
public:
    explicit WritingStudioPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace editors
} // namespace quillmere
