#pragma once
// The library page: every draft of the selected project, searchable. It reaches the window only through the Navigator.

#include "app/ui/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class LibraryPage final : public PageFrame {
    Q_OBJECT
public:
    explicit LibraryPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace library
} // namespace quillmere
