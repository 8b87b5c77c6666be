#pragma once
// The support reminder's sheet: how to support the free software this studio is.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace settings {

class SupportSheet final : public SheetFrame {
    Q_OBJECT
public:
    explicit SupportSheet(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace settings
} // namespace quillmere
