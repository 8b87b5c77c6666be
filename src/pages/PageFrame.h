#pragma once
// A page as the window shows it: the page's title over its content inside the studio's page
// container, with room right under the title for the page's one control. Every page, route and
// sheet of the window stands in one of these.

#include "pages/WorkspacePage.h"

#include <QWidget>

namespace quillmere {

class StudioPage;

class PageFrame : public QWidget {
    Q_OBJECT
public:
    PageFrame(const QString& title, const QString& objectName, QWidget* parent = nullptr);
    // A sidebar page's frame: titled with the page's name and named "pageFrame." and the name.
    explicit PageFrame(WorkspacePage page, QWidget* parent = nullptr);
    // The page's one control, right under its title.
    void placeUnderTitle(QWidget* control);
    // Adds to the content, below the title and its control.
    void addContent(QWidget* widget);
    void setTitle(const QString& title);
    StudioPage* page() const { return m_page; }

private:
    StudioPage* m_page = nullptr;
    class QLabel* m_heading = nullptr;
};

// A sheet's page: its title and a Close under it that closes the sheet it stands in.
class SheetFrame : public PageFrame {
    Q_OBJECT
public:
    // The Close is named `objectName` + ".close"; the page itself `objectName` + ".page".
    SheetFrame(const QString& title, const QString& objectName, QWidget* parent = nullptr);
};

} // namespace quillmere
