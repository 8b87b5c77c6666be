#pragma once
// The bar over the page: the crumbs (workspace, page, open document), the creation buttons while
// the sidebar is hidden, "Ask Quillmere" and "Ask my agent". A rule lies over its bottom edge.

#include "design/theme/StudioPalette.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quillmere {

class CreationActions;

class WorkspaceBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 47;

    explicit WorkspaceBar(const StudioPalette& palette, QWidget* parent = nullptr);

    CreationActions* creation() const { return m_creation; }
    // `document` empty hides the third crumb.
    void setCrumbs(const QString& workspace, const QString& page, const QString& document);
    void setAgentButton(bool visible, bool enabled);
    void applyPalette(const StudioPalette& palette);

Q_SIGNALS:
    void askAssistant();
    void askAgent();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_crumbTitle = nullptr;
    QLabel* m_crumbPage = nullptr;
    QLabel* m_crumbDocumentArrow = nullptr;
    QLabel* m_crumbDocument = nullptr;
    CreationActions* m_creation = nullptr;
    QPushButton* m_askAgent = nullptr;
    QWidget* m_rule = nullptr;
};

} // namespace quillmere
