#pragma once
// The connections page: the social accounts and services this studio uses. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace accounts {

class ConnectionsPage final : public PageFrame {
    Q_OBJECT
public:
    explicit ConnectionsPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace accounts
} // namespace quillmere
