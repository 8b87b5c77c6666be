/*
 * Builds the window's toolbar once, then only switches its parts on and off. The constructor lines
 * up the leading controls, a stretching spacer, the creation buttons and the quick controls, and
 * turns presses of its own buttons into signals, leaving the window to act on them. The window
 * hands its current state to show(), which works out visibility and titles from that alone.
 */
#include "app/ui/WindowToolBar.h"

#include "app/ui/CreationActions.h"
#include "app/ui/WindowParts.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quillmere {

WindowToolBar::WindowToolBar(QWidget* parent)
    : QToolBar(QStringLiteral("Quillmere"), parent)
{
    setObjectName(QStringLiteral("toolbar"));
    setMovable(false);
    setFloatable(false);
    // Without this, a right click could open the main window's own menu, which can hide toolbars.
    setContextMenuPolicy(Qt::PreventContextMenu);

    auto* leading = new QWidget;
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(8, 4, 8, 4);
    leadingRow->setSpacing(12);
    m_sidebarToggle = new StudioIconButton(QStringLiteral("sidebar.left"), 30, QStringLiteral("Hide sidebar"));
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_sidebarToggle->setShortcut(QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S));
    connect(m_sidebarToggle, &QPushButton::clicked, this, &WindowToolBar::sidebarToggled);
    leadingRow->addWidget(m_sidebarToggle);
    auto* name = studioTextLabel(QString());
    name->setObjectName(QStringLiteral("productName"));
    // Marked before it has text: giving a label text may already describe it to assistive technology.
    name->setProperty(headingProperty, true);
    name->setText(QStringLiteral("Quillmere"));
    name->setFont(QuillmereTypography::interfaceFont(12, QFont::Bold));
    leadingRow->addWidget(name);
    addWidget(leading);

    // The expanding spacer takes all spare width and so pushes what follows to the trailing end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    m_creation = new CreationActions(false);
    // A toolbar shows and hides an added widget through the action returned here, not through the
    // widget's own setVisible(), so the action is kept.
    m_creationAction = addWidget(m_creation);

    auto* quickControls = new QWidget;
    auto* controls = new QHBoxLayout(quickControls);
    controls->setContentsMargins(8, 4, 8, 4);
    controls->setSpacing(12);
    // The title serves as both the button's label and its tooltip, and `pressed` is the signal a
    // click emits. Capturing by reference is fine because the lambda runs only inside this
    // constructor.
    auto quick = [&](const QString& title, const QString& symbol, const QString& objectName, QKeySequence keys,
                     void (WindowToolBar::*pressed)()) {
        auto* button = new StudioIconButton(symbol, 30, title);
        button->setToolTip(title);
        button->setObjectName(objectName);
        if (!keys.isEmpty())
            button->setShortcut(keys);
        connect(button, &QPushButton::clicked, this, pressed);
        controls->addWidget(button);
        return button;
    };
    quick(QStringLiteral("Workspace"), QStringLiteral("square.grid.2x2"), QStringLiteral("quick.workspace"), {},
          &WindowToolBar::workspacePressed);
    m_searchDrafts = quick(QStringLiteral("Search drafts"), QStringLiteral("magnifyingglass"), QStringLiteral("quick.search"),
                           QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F), &WindowToolBar::searchPressed);
    quick(QStringLiteral("Settings"), QStringLiteral("gearshape"), QStringLiteral("quick.settings"), {},
          &WindowToolBar::settingsPressed);
    m_quickControls = addWidget(quickControls);
    // The toolbar keeps the height of its tallest controls while a route hides them.
    setMinimumHeight(sizeHint().height());
}

// This overload hides QWidget::show() for calls made through a WindowToolBar.
void WindowToolBar::show(const State& state)
{
    m_quickControls->setVisible(!state.routeOpen);
    // An open route wins over an expanded preview: with both set, neither the creation buttons nor
    // the quick controls show.
    m_creationAction->setVisible(state.previewExpanded && !state.routeOpen);
    m_searchDrafts->setEnabled(state.hasProject);
    // The toggle sits in the leading widget's own layout, so it can be hidden directly, without an
    // action.
    m_sidebarToggle->setVisible(!state.fullPage);
    // The expanded preview is tested first: with previewExpanded and showsSidebar both true, the
    // title is "Exit full-window preview". The button emits sidebarToggled in each case.
    const QString toggleTitle = state.previewExpanded ? QStringLiteral("Exit full-window preview")
                                : state.showsSidebar  ? QStringLiteral("Hide sidebar")
                                                      : QStringLiteral("Show sidebar");
    m_sidebarToggle->setToolTip(toggleTitle);
    m_sidebarToggle->setAccessibleName(toggleTitle);
}

void WindowToolBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Looked up at each paint rather than stored, so the toolbar needs no palette setter.
    const StudioPalette palette = studioPaletteOf(this);
    painter.fillRect(rect(), palette.canvas());
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.rule());
}

} // namespace quillmere
