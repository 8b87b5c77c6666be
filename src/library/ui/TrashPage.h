#pragma once
// The trash page: records put in the trash, to restore or delete for good. It reaches the window only through the Navigator.

#include "app/ui/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class TrashPage final : public PageFrame {
    Q_OBJECT
public:
    explicit TrashPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace library
} // namespace quillmere
