#pragma once
// The workspace page: the selected project's drafts and documents. It reaches the window only through the Navigator.

#include "app/ui/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class WorkspaceHomePage final : public PageFrame {
    Q_OBJECT
public:
    explicit WorkspaceHomePage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace library
} // namespace quillmere
