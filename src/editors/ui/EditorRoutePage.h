#pragma once
// A full-page editor route in the studio's editor frame: the route's title, its Close, and the
// editor the route's feature provides under the rule. Until a feature registers the editor of one of
// its routes, the frame stands in for it and says so. It reaches the window only through the
// Navigator.

#include <QWidget>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace editors {

class EditorRoutePage final : public QWidget {
    Q_OBJECT
public:
    EditorRoutePage(const QString& title, Navigator& navigator, QWidget* parent = nullptr);
    // Registers the frame for editor routes without an editor yet, and the record editor's route.
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace editors
} // namespace quillmere
