#pragma once
// The "Ask Quillmere" panel of the on-device assistant. It covers the page until Back or any move;
// without an on-device model it says why, and offers only the way back.

#include "pages/PageFrame.h"

class QLabel;

namespace quillmere {

class Navigator;
class PageRegistry;

namespace agents {

class AssistantPage final : public PageFrame {
    Q_OBJECT
public:
    explicit AssistantPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    Navigator& m_navigator;
    QLabel* m_unavailable = nullptr;
};

} // namespace agents
} // namespace quillmere
