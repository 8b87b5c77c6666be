/*
 * Builds a column inside a StudioPage: the heading first, a stretch last, and what callers add in
 * between. Both insert methods count on that order, which the constructor sets up before either
 * can run. A sheet's frame is the same column with a Close button already under the title.
 */
#include "pages/PageFrame.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioPage.h"
#include "design/theme/QuillmereTypography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

PageFrame::PageFrame(const QString& title, const QString& objectName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_heading = new QLabel(title);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setObjectName(QStringLiteral("pageTitle"));
    m_heading->setFont(QuillmereTypography::titleFont(30));
    layout->addWidget(m_heading);
    layout->addStretch(1);
    m_page = new StudioPage(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
}

PageFrame::PageFrame(WorkspacePage page, QWidget* parent)
    : PageFrame(rawValue(page), QStringLiteral("pageFrame.") + rawValue(page), parent)
{
}

void PageFrame::placeUnderTitle(QWidget* control)
{
    // The cast holds because the constructor gives the content a QVBoxLayout. Index 1 is right
    // after the heading, so the control stands above content added earlier.
    auto* layout = static_cast<QVBoxLayout*>(m_page->content()->layout());
    layout->insertWidget(1, control, 0, Qt::AlignLeft);
}

void PageFrame::addContent(QWidget* widget)
{
    // With only heading and stretch the count is 2 and the widget goes in at 1; with a control it
    // is 3 and the widget goes in at 2, so widgets keep the order they were added.
    auto* layout = static_cast<QVBoxLayout*>(m_page->content()->layout());
    // Before the closing stretch.
    layout->insertWidget(layout->count() - 1, widget);
}

void PageFrame::setTitle(const QString& title) { m_heading->setText(title); }

SheetFrame::SheetFrame(const QString& title, const QString& objectName, QWidget* parent)
    : PageFrame(title, objectName + QStringLiteral(".page"), parent)
{
    auto* close = new StudioButton(QStringLiteral("Close"), QStringLiteral("xmark"));
    close->setObjectName(objectName + QStringLiteral(".close"));
    // window() is looked up at the click, since the frame may not yet stand in its sheet here.
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });
    placeUnderTitle(close);
}

} // namespace quillmere
