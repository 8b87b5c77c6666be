/*
 * Builds the frame of a route page from two layouts it keeps: a row with the leave and primary
 * buttons, and a column for the page's own controls inside a scrolling view. The constructor
 * decides where the row stands; afterwards addProgress inserts into the row, while addToBody and,
 * through it, addSentenceLine insert into the column.
 */
#include "pages/RoutePageLayout.h"

#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/PageFrame.h"
#include "pages/StudioEditorPage.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillmere {

RoutePageLayout::RoutePageLayout(const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_leave(new StudioButton(options.leaveText))
    , m_primary(new StudioButton(options.primaryText))
{
    auto* actions = new QWidget;
    m_actionRow = new QHBoxLayout(actions);
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_actionRow->setSpacing(12);
    m_leave->setObjectName(options.leaveName);
    m_actionRow->addWidget(m_leave);
    m_primary->setObjectName(options.primaryName);
    applyPrimaryActionStyle(*m_primary);
    m_actionRow->addWidget(m_primary);

    auto* content = new QWidget;
    content->setMaximumWidth(920);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(options.spacing);
    // This stretch must stay the column's last item: it holds the controls at the top, and
    // addToBody counts on it.
    m_column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // StudioEditorPage has its own stretch between title and actions, so only the row under the
    // title needs one added to keep its buttons left.
    if (options.actions == Actions::besideTitle) {
        layout->addWidget(new StudioEditorPage(options.title, actions, StudioPage::scrolling(content)));
    } else {
        // The title and the buttons stay put; the controls scroll under them.
        m_actionRow->addStretch(1);
        auto* frame = new PageFrame(options.title, QStringLiteral("route.frame"));
        frame->placeUnderTitle(actions);
        layout->addWidget(frame);
        layout->addWidget(StudioPage::scrolling(content), 1);
    }

    // The window leaves Escape to a route page with a shortcut of its own.
    if (!options.escapeLeaves)
        return;
    // As a child of the page the shortcut goes away with it; its default context is the whole
    // window, not just the focused control.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_leave->isEnabled())
            m_leave->click();
    });
}

// The primary button's index is looked up on each call, so a second progress widget lands after
// the first.
void RoutePageLayout::addProgress(QWidget* progress) { m_actionRow->insertWidget(m_actionRow->indexOf(m_primary), progress); }

void RoutePageLayout::addToBody(QWidget* widget, Qt::Alignment alignment)
{
    // With only the stretch present the count is 1 and the widget goes to index 0; the next goes
    // to index 1, so controls keep the order of the calls.
    m_column->insertWidget(m_column->count() - 1, widget, 0, alignment);
}

QLabel* RoutePageLayout::addSentenceLine(const QString& objectName)
{
    QLabel* line = followStudioTextColor(studioTextLabel({}, StudioTextStyle::callout, StudioTextWrap::words),
                                         [](const StudioPalette& palette) { return palette.danger(); });
    line->setObjectName(objectName);
    // Hidden explicitly, so showing the page does not reveal it and the empty line takes no room
    // until the page shows it.
    line->hide();
    addToBody(line);
    return line;
}

} // namespace quillmere
