#pragma once
// The replies page: the inbox of mentions to answer. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace audience {

class RepliesPage final : public PageFrame {
    Q_OBJECT
public:
    explicit RepliesPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace audience
} // namespace quillmere
