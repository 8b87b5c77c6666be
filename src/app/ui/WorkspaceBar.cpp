/*
 * Shows where the user is as a trail of crumbs and offers the creation and assistant buttons at
 * the trailing end. The window fills the crumbs through setCrumbs() and sets the agent button's
 * state through setAgentButton(); presses of the two ask buttons go back to it as signals. Labels
 * and symbols are coloured by applyPalette(), which has to run again when the theme changes, while
 * BarButton picks its colour as it paints.
 */
#include "app/ui/WorkspaceBar.h"

#include "app/ui/CreationActions.h"
#include "app/ui/WindowParts.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace quillmere {

namespace {

// A borderless button of the workspace bar: its symbol and title in the bar's own font, and in the
// bar's colour unless given another.
class BarButton final : public QPushButton {
public:
    BarButton(const QString& title, const QString& symbol, StudioRole role = StudioRole::muted)
        : QPushButton(title)
        , m_symbol(symbol)
        , m_role(role)
    {
        setFont(QuillmereTypography::interfaceFont(12));
        setCursor(Qt::PointingHandCursor);
        // Reached with the Tab key only, so a click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        // Must match what paintEvent draws: a title 70 pixels wide gives 12 + 6 + 70 + 2 = 90.
        return {symbolSize + spacing + fontMetrics().horizontalAdvance(text()) + 2, qMax(24, fontMetrics().height())};
    }
    // Equal to the size hint, so a narrow window can't make the layout cut the title short.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Pressed controls show at 82 % opacity.
        if (isDown())
            painter.setOpacity(0.82);
        // A disabled button drops its own role, so "Ask my agent" loses its ink colour while
        // disabled.
        const QColor color = studioPaletteOf(this).color(isEnabled() ? m_role : StudioRole::disabled);
        const QPixmap symbol = StudioIcons::pixmap(m_symbol, color, symbolSize, devicePixelRatio());
        // Centres the symbol: in a button 24 high it starts at 6, and the title starts at 18 from
        // the left.
        painter.drawPixmap(QPoint(0, (height() - symbolSize) / 2), symbol);
        painter.setPen(color);
        painter.drawText(rect().adjusted(symbolSize + spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int symbolSize = 12;
    static constexpr int spacing = 6;
    QString m_symbol;
    StudioRole m_role;
};

} // namespace

WorkspaceBar::WorkspaceBar(const StudioPalette& palette, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workspaceBar"));
    // Set before m_rule exists, although resizeEvent uses it: Qt holds back the resize event of a
    // widget that isn't shown yet.
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 0, 36, 0);
    row->setSpacing(9);
    const QFont font = QuillmereTypography::interfaceFont(12);
    m_crumbTitle = studioTextLabel(QString());
    m_crumbTitle->setObjectName(QStringLiteral("crumb.workspace"));
    m_crumbTitle->setFont(QuillmereTypography::interfaceFont(12, QFont::Medium));
    m_crumbPage = studioTextLabel(QString());
    m_crumbPage->setObjectName(QStringLiteral("crumb.page"));
    m_crumbPage->setFont(font);
    // Kept in a member, unlike the arrow between the first two crumbs, because it comes and goes
    // with the document crumb.
    m_crumbDocumentArrow = symbolLabel(QStringLiteral("chevron.right"), StudioRole::muted, 8, 10, palette);
    m_crumbDocument = studioTextLabel(QString());
    m_crumbDocument->setObjectName(QStringLiteral("crumb.document"));
    m_crumbDocument->setFont(font);
    row->addWidget(m_crumbTitle);
    row->addWidget(symbolLabel(QStringLiteral("chevron.right"), StudioRole::muted, 8, 10, palette));
    row->addWidget(m_crumbPage);
    row->addWidget(m_crumbDocumentArrow);
    row->addWidget(m_crumbDocument);
    row->addStretch(1);
    m_creation = new CreationActions(false);
    row->addWidget(m_creation);
    auto* ask = new BarButton(QStringLiteral("Ask Quillmere"), QStringLiteral("sparkles"));
    ask->setObjectName(QStringLiteral("assistant.open"));
    connect(ask, &QPushButton::clicked, this, &WorkspaceBar::askAssistant);
    row->addWidget(ask);
    m_askAgent = new BarButton(QStringLiteral("Ask my agent"), QStringLiteral("bubble.left.and.text.bubble.right"),
                               StudioRole::ink);
    m_askAgent->setObjectName(QStringLiteral("agentChat.open"));
    // The shortcut belongs to the button, so it does nothing while the button is hidden or
    // disabled.
    m_askAgent->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_K));
    connect(m_askAgent, &QPushButton::clicked, this, &WorkspaceBar::askAgent);
    row->addWidget(m_askAgent);

    // The rule lies over the bar's bottom edge.
    m_rule = new StudioRule(Qt::Horizontal, this);
    m_rule->setObjectName(QStringLiteral("workspaceBar.rule"));
    // Comes last because it colours the labels and symbols created above.
    applyPalette(palette);
}

void WorkspaceBar::setCrumbs(const QString& workspace, const QString& page, const QString& document)
{
    m_crumbTitle->setText(workspace);
    m_crumbPage->setText(page);
    m_crumbDocument->setText(document);
    m_crumbDocument->setVisible(!document.isEmpty());
    // Hidden along with its crumb, or an empty document would leave an arrow pointing at nothing.
    m_crumbDocumentArrow->setVisible(!document.isEmpty());
}

void WorkspaceBar::setAgentButton(bool visible, bool enabled)
{
    m_askAgent->setVisible(visible);
    m_askAgent->setEnabled(enabled);
}

// The ask buttons need no colour from here, as they look up the palette themselves.
void WorkspaceBar::applyPalette(const StudioPalette& palette)
{
    // The bar is drawn in `muted`; only the first crumb is in `ink`.
    setStudioTextColor(m_crumbTitle, palette.ink());
    setStudioTextColor(m_crumbPage, palette.muted());
    setStudioTextColor(m_crumbDocument, palette.muted());
    repaintSymbols(this, palette);
}

void WorkspaceBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rule is outside the layout, so it takes no room from the row and has to be placed by
    // hand: at a height of 47 it covers the pixel row at 46.
    m_rule->setGeometry(0, height() - 1, width(), 1);
    // Keeps the rule above the row's widgets, which may reach the bottom edge because the layout
    // has no vertical margins.
    m_rule->raise();
}

} // namespace quillmere
