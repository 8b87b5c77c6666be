#pragma once
// A full-page editor route in the studio's editor frame: the route's title, its Close, and the
// editor the route's feature provides under the rule. It reaches the window only through the
// Navigator.

#include "pages/Navigator.h"

#include <QWidget>

namespace quillmere {

class PageRegistry;

namespace editors {

class EditorRoutePage final : public QWidget {
    Q_OBJECT
public:
    EditorRoutePage(const EditorRoute& route, Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace editors
} // namespace quillmere
