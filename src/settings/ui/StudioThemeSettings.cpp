/*
 * Shows the theme setting as three painted cards and a toggle for following the desktop. A click
 * goes through choose(), which writes the setting to the workspace; refresh() then reads it back
 * and marks the controls, so they show what is stored and not what was clicked. A change of the
 * workspace's settings or of the desktop's colour scheme leads to refresh() as well. The cards sit
 * in a grid that works out its columns from its width, and each card paints a small preview in the
 * colours of its own theme.
 */
#include "settings/ui/StudioThemeSettings.h"

#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"
#include "design/theme/SystemColorScheme.h"
#include "base/Error.h"
#include "settings/ui/SettingsControls.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillmere::settings {

namespace {

const QString themeKey = QStringLiteral("theme");

// This is also the order of the cards on screen. StudioTheme::system has no card and is chosen
// with the toggle.
constexpr std::array<StudioTheme, 3> cardThemes{StudioTheme::graphite, StudioTheme::paper, StudioTheme::light};

constexpr int cardPadding = 9;
constexpr int previewHeight = 66;
constexpr int cardSpacing = 10;
constexpr int minimumCardWidth = 165;
constexpr int gridSpacing = 12;

QFont cardTitleFont() { return QuillmereTypography::interfaceFont(13, QFont::DemiBold); }

// The cards in adaptive columns: as many columns of at least 165 points as the width holds, 12
// apart, the cards filling them in order and wrapping onto further rows.
class ThemeCardGrid final : public QWidget {
public:
    explicit ThemeCardGrid(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The height depends on how many rows the cards wrap into, so the layout has to ask for it
        // through heightForWidth().
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(ThemeCard* card)
    {
        // The grid owns the card from here on, but places it only in resizeEvent(), so cards are
        // added before the grid is first laid out.
        card->setParent(this);
        m_cards.push_back(card);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up to whole rows: three cards at a width of 400 make 2 columns and (3 + 2 - 1) /
        // 2 = 2 rows.
        const int rows = (int(m_cards.size()) + columns(width) - 1) / columns(width);
        return rows * cardHeight() + (rows - 1) * gridSpacing;
    }
    QSize sizeHint() const override
    {
        // Room for three cards side by side: 3 * 165 + 2 * 12 = 519.
        const int width = 3 * minimumCardWidth + 2 * gridSpacing;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {minimumCardWidth, heightForWidth(minimumCardWidth)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int count = columns(width());
        // The columns share what the gaps leave, so cards grow past their minimum: at 600 wide, 3
        // columns of (600 - 24) / 3 = 192.
        const int cell = (width() - (count - 1) * gridSpacing) / count;
        for (int i = 0; i < int(m_cards.size()); ++i) {
            const int row = i / count;
            const int column = i % count;
            m_cards[i]->setGeometry(column * (cell + gridSpacing), row * (cardHeight() + gridSpacing), cell, cardHeight());
        }
    }

private:
    // The last column needs no gap after it, hence the 12 added to the width: 519 gives 531 / 177
    // = 3 columns, 518 gives 2. The floor of one keeps the callers from dividing by zero.
    static int columns(int width) { return std::max(1, (width + gridSpacing) / (minimumCardWidth + gridSpacing)); }
    // The first card stands for all of them, as a card's size hint does not depend on its theme.
    int cardHeight() const { return m_cards.empty() ? 0 : m_cards.front()->sizeHint().height(); }

    std::vector<ThemeCard*> m_cards;
};

} // namespace

// --- the card -------------------------------------------------------------------------------------

ThemeCard::ThemeCard(StudioTheme theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("appearance.card.") + rawValue(theme));
    setText(title(theme));
    setAccessibleName(title(theme));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
}

void ThemeCard::setChosen(bool chosen)
{
    // Checked for assistive technology while chosen; a click that toggled it is put right here.
    setChecked(chosen);
    // Painting goes by m_chosen and not by the checked state, so a repaint is needed only when
    // this changes.
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

QSize ThemeCard::sizeHint() const
{
    const int titleHeight = std::max(QFontMetrics(cardTitleFont()).height(), 16);
    // With a title 16 high this is 9 + 66 + 10 + 16 + 9 = 110. paintEvent() divides the height by
    // the same constants, so the two must change together.
    return {minimumCardWidth, cardPadding + previewHeight + cardSpacing + titleHeight + cardPadding};
}

QSize ThemeCard::minimumSizeHint() const { return sizeHint(); }

void ThemeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    paintStudioSurface(painter, QRectF(rect()), 14, palette, m_chosen ? palette.selection() : palette.surface());

    const QRectF inner = QRectF(rect()).adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    paintThemePreview(painter, QRectF(inner.left(), inner.top(), inner.width(), previewHeight), m_theme);

    // The title row takes whatever height is left below the preview and the gap.
    const QRectF row(inner.left(), inner.top() + previewHeight + cardSpacing, inner.width(),
                     inner.height() - previewHeight - cardSpacing);
    constexpr qreal check = 16;
    painter.setFont(cardTitleFont());
    painter.setPen(palette.ink());
    // The mark's 16 and a gap of 4 are kept free even when the card is not chosen, so the title
    // has the same room in both states.
    painter.drawText(row.adjusted(0, 0, -(check + 4), 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_chosen) {
        StudioIcons::paint(painter, QRectF(row.right() - check, row.center().y() - check / 2, check, check),
                           QStringLiteral("checkmark.circle.fill"), palette.icon());
    }
}

// Takes its colours from a palette made for `theme`, not from the widget's, so a card looks the
// same whichever theme is in use. The painter's clip, pen and brush are restored at the end for
// the caller's later drawing.
void paintThemePreview(QPainter& painter, const QRectF& rect, StudioTheme theme)
{
    const StudioPalette own{theme};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect, 8, 8);
    // Set before the fills, so that the square canvas and sidebar rectangles get the rounded
    // corners too.
    painter.setClipPath(clip);
    painter.fillRect(rect, own.canvas());

    const auto capsule = [&painter](const QRectF& bar, const QColor& color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    };
    // The sidebar: three bars, the first in the accent.
    const QRectF sidebar(rect.left(), rect.top(), 40, rect.height());
    painter.fillRect(sidebar, own.sidebar());
    // Bars of 3, 2 and 2 with gaps of 5 make 17, so the first starts 8.5 above the sidebar's
    // centre.
    const qreal barsHeight = 3 + 5 + 2 + 5 + 2;
    qreal y = sidebar.center().y() - barsHeight / 2;
    capsule(QRectF(sidebar.center().x() - 10, y, 20, 3), own.icon());
    y += 3 + 5;
    capsule(QRectF(sidebar.center().x() - 10, y, 16, 2), own.muted());
    y += 2 + 5;
    capsule(QRectF(sidebar.center().x() - 10, y, 11, 2), own.muted());

    // The content: a heading bar, a rule, and a row of two blocks beside a card.
    const QRectF content(sidebar.right() + 7, rect.top() + 9, rect.right() - 7 - (sidebar.right() + 7), rect.height() - 18);
    capsule(QRectF(content.left(), content.top(), 42, 4), own.ink());
    painter.fillRect(QRectF(content.left(), content.top() + 4 + 5, content.width(), 1), own.rule());
    // Starts 15 below the content's top: the heading bar's 4, a gap of 5, the rule's 1 and another
    // 5. In a preview 66 high the content has 48, which leaves 33 here.
    const QRectF blocks(content.left(), content.top() + 4 + 5 + 1 + 5, content.width(), content.bottom() - (content.top() + 15));
    const qreal columnHeight = 8 + 4 + 6;
    const qreal columnTop = blocks.center().y() - columnHeight / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(own.selection());
    painter.drawRoundedRect(QRectF(blocks.left(), columnTop, 25, 8), 2, 2);
    painter.setBrush(own.control());
    painter.drawRoundedRect(QRectF(blocks.left(), columnTop + 12, 25, 6), 2, 2);
    // Takes the width beside the blocks, less their 25 and a gap of 5.
    const QRectF card(blocks.left() + 25 + 5, blocks.top(), blocks.width() - 30, blocks.height());
    painter.setBrush(own.surface());
    painter.setPen(QPen(own.rule(), 1));
    // Moved in by half the pen's width, so the outline stays within the card's rectangle.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
}

// --- the section ----------------------------------------------------------------------------------

StudioThemeSettings::StudioThemeSettings(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("appearance"));
    setMaximumWidth(725);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(5);
    auto* title = new QLabel;
    title->setProperty("quillmereHeading", true);
    title->setText(QStringLiteral("Appearance"));
    title->setObjectName(QStringLiteral("appearance.heading"));
    title->setFont(QuillmereTypography::titleFont(26));
    heading->addWidget(title);
    auto* subtitle = studioSecondaryLabel(QStringLiteral("Choose how Quillmere looks on this computer."), {},
                                          StudioTextWrap::words);
    subtitle->setObjectName(QStringLiteral("appearance.subtitle"));
    heading->addWidget(subtitle);
    layout->addLayout(heading);

    auto* grid = new ThemeCardGrid;
    grid->setObjectName(QStringLiteral("appearance.cards"));
    for (std::size_t i = 0; i < cardThemes.size(); ++i) {
        m_cards[i] = new ThemeCard(cardThemes[i]);
        connect(m_cards[i], &QAbstractButton::clicked, this, [this, theme = cardThemes[i]] { choose(theme); });
        grid->add(m_cards[i]);
    }
    layout->addWidget(grid);

    m_followSystem = new StudioToggle(QStringLiteral("Follow the desktop’s light or dark appearance"));
    m_followSystem->setObjectName(QStringLiteral("appearance.followSystem"));
    // Listens to clicked, which setChecked() does not emit, so refresh() cannot start a choice.
    // Switching off stores the light theme, whatever was stored before the toggle went on.
    connect(m_followSystem, &QAbstractButton::clicked, this,
            [this](bool on) { choose(on ? StudioTheme::system : StudioTheme::light); });
    layout->addWidget(m_followSystem, 0, Qt::AlignLeft);

    connect(&m_workspace, &Workspace::settingsChanged, this, &StudioThemeSettings::refresh);
    connect(&SystemColorScheme::shared(), &SystemColorScheme::schemeChanged, this, &StudioThemeSettings::refresh);
    // Nothing is marked until this first call.
    refresh();
}

StudioTheme StudioThemeSettings::selection() const
{
    return studioThemeFromPreference(m_workspace.settings().value(themeKey));
}

void StudioThemeSettings::choose(StudioTheme theme)
{
    // While the desktop is followed the stored value is system, so even a click on the marked card
    // differs from it: it stores that card's theme and ends the following.
    if (theme != selection()) {
        try {
            m_workspace.set(themeKey, rawValue(theme));
        } catch (const std::exception& error) {
            // Caught here because an exception must not leave a slot called by Qt; the workspace
            // receives the message instead.
            m_workspace.setError(errorDescription(error));
        }
    }
    // A failed write, or a click on the chosen card, leaves the controls showing what is stored.
    refresh();
}

ThemeCard* StudioThemeSettings::card(StudioTheme theme) const
{
    for (ThemeCard* card : m_cards) {
        if (card->theme() == theme)
            return card;
    }
    // Reached for StudioTheme::system, so callers must expect null.
    return nullptr;
}

void StudioThemeSettings::refresh()
{
    const StudioTheme chosen = selection();
    // Following the desktop, the card in use is marked: the desktop's light or dark look.
    const StudioTheme inUse = resolve(chosen, SystemColorScheme::shared().scheme());
    for (ThemeCard* card : m_cards)
        card->setChosen(card->theme() == inUse);
    // Keeps setChecked() from emitting toggled for a change that only mirrors the stored value.
    const QSignalBlocker blocker(m_followSystem);
    m_followSystem->setChecked(chosen == StudioTheme::system);
}

} // namespace quillmere::settings
