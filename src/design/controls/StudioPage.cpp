/*
 * Wraps one content widget in the page column layout, alone or inside a vertical scroll view, and
 * moves the keyboard into a page's field when the page appears.
 */
#include "design/controls/StudioPage.h"

#include "design/controls/StudioPageLayout.h"
#include "design/controls/StudioScrollView.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace quillmere {

StudioPage::StudioPage(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new StudioPageLayout(this);
    layout->addWidget(content);
}

StudioScrollView* StudioPage::scrolling(QWidget* content, QWidget* parent)
{
    auto* view = new StudioScrollView(Qt::Vertical, parent);
    view->setContent(new StudioPage(content));
    return view;
}

void StudioPage::takeKeyboard(QWidget& page, QWidget& field)
{
    auto take = [&page, &field] {
        // Focus on the page widget itself counts as outside, since isAncestorOf() is false for the
        // widget itself; only focus on a descendant is left alone.
        const QWidget* focused = QApplication::focusWidget();
        if (field.isVisible() && field.isEnabled() && (!focused || !page.isAncestorOf(focused)))
            field.setFocus(Qt::OtherFocusReason);
    };
    if (field.isVisible()) {
        take();
        return;
    }
    // The field is the timer's context, so destroying it cancels the call. The page has no such
    // cover, and the lambda holds a plain reference to it, hence the guard.
    QPointer<QWidget> guard(&page);
    QTimer::singleShot(0, &field, [guard, take] {
        if (guard)
            take();
    });
}

} // namespace quillmere
