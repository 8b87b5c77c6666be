#pragma once
// The settings page. It reaches the window only through the Navigator.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace settings {

class SettingsPage final : public PageFrame {
    Q_OBJECT
public:
    explicit SettingsPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace settings
} // namespace quillmere
