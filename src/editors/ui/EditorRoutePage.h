#pragma once
// The frame of a full-page editor route: the route's title and its Close. The editors themselves
// fill it; it reaches the window only through the Navigator.

#include "app/ui/Navigator.h"
#include "app/ui/PageFrame.h"

namespace quillmere {

class PageRegistry;

namespace editors {

class EditorRoutePage final : public PageFrame {
    Q_OBJECT
public:
    EditorRoutePage(const EditorRoute& route, Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace editors
} // namespace quillmere
