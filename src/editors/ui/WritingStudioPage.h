#pragma once
// The window's "studio" page: the draft studio for the draft the studio's page state holds, made
// afresh for another draft and kept (with its unsaved edits) for the same one. It reaches the window
// only through the Navigator.

#include <QWidget>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace editors {

class DraftStudioPage;

class WritingStudioPage final : public QWidget {
    Q_OBJECT
public:
    explicit WritingStudioPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);
    DraftStudioPage* studio() const { return m_studio; }

protected:
    bool event(QEvent* event) override;

private:
    void catchUp();
    Navigator& m_navigator;
    DraftStudioPage* m_studio = nullptr;
    QString m_draftID;
};

} // namespace editors
} // namespace quillmere
