#include "settings/ui/SettingsPage.h"

#include "design/controls/PageHeading.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/PageRegistry.h"
#include "pages/SettingsRequest.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsSections.h"
#include "settings/ui/SettingsState.h"

#include <QApplication>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::settings {

namespace {

namespace Sections = SettingsSections;

constexpr int listWidth = 164;
constexpr int listLeading = 18;
constexpr int listTrailing = 12;
constexpr int rowPaddingX = 9;
constexpr int rowPaddingY = 7;
constexpr int symbolWidth = 17;
constexpr int rowSpacing = 8;
constexpr int maximumColumnWidth = 1120;

// The window's accessibility names a row so marked by its title and tells whether it is chosen,
// and reads a label so marked as a heading.
constexpr const char* selectableRowProperty = "quillmereSidebarRow";
constexpr const char* headingProperty = "quillmereHeading";

// The page's column: at most 1120 wide, centred in the page's width.
class CentredColumn final : public QWidget {
public:
    explicit CentredColumn(QWidget* column, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_column(column)
    {
        column->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int width = std::min(this->width(), maximumColumnWidth);
        m_column->setGeometry((this->width() - width) / 2, 0, width, height());
    }

private:
    QWidget* m_column;
};

} // namespace

// --- a row of the list ----------------------------------------------------------------------------

SettingsSectionRow::SettingsSectionRow(const QString& title, const QString& symbol, QWidget* parent)
    : StudioRow(parent)
    , m_title(title)
    , m_symbol(symbol)
{
    // Marked before anything asks assistive technology about the row, which keeps what it made.
    setProperty(selectableRowProperty, true);
    setObjectName(QStringLiteral("settings.section.") + title);
    setAccessibleName(title);
    setIndicator(true);
    setCursor(Qt::PointingHandCursor);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
    row->setSpacing(rowSpacing);
    m_icon = new QLabel;
    m_icon->setFixedWidth(symbolWidth);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    m_label = new QLabel(title);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    row->addWidget(m_label, 1);
    setContent(content);
    setChosen(false);
    StudioPaletteFollower::follow(this, [this](const StudioPalette&) { applyPalette(); });
}

void SettingsSectionRow::setChosen(bool chosen)
{
    setSelected(chosen);
    m_label->setFont(QuillmereTypography::interfaceFont(13, chosen ? QFont::DemiBold : QFont::Normal));
    applyPalette();
    updateGeometry();
}

void SettingsSectionRow::applyPalette()
{
    const StudioPalette palette = studioPaletteOf(this);
    m_icon->setPixmap(StudioIcons::pixmap(m_symbol, palette.icon(), 15, devicePixelRatioF()));
    setStudioTextColor(m_label, isSelected() ? palette.ink() : palette.muted());
}

QSize SettingsSectionRow::sizeHint() const
{
    const int textWidth = listWidth - 2 * rowPaddingX - symbolWidth - rowSpacing;
    const int textHeight = m_label->heightForWidth(textWidth);
    return {listWidth, std::max(32, std::max(textHeight, 17) + 2 * rowPaddingY)};
}

// --- the page -------------------------------------------------------------------------------------

SettingsPage::SettingsPage(Navigator& navigator, const SettingsSectionRegistry& sections, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_sections(sections)
    , m_state(navigator.state<SettingsState>())
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::settings));
    auto* page = new QWidget;
    QVBoxLayout* stack = settingsColumn(page, 18);

    auto* heading = new QWidget;
    auto* headingLayout = settingsColumn(heading, 0);
    headingLayout->setContentsMargins(24, 24, 24, 0);
    auto* title = new PageHeading(rawValue(WorkspacePage::settings), std::nullopt, 42);
    title->setObjectName(QStringLiteral("settings.title"));
    headingLayout->addWidget(title);
    stack->addWidget(heading);

    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("settings.sections"));
    list->setAccessibleName(QStringLiteral("Settings sections"));
    list->setFixedWidth(listLeading + listWidth + listTrailing);
    QVBoxLayout* rows = settingsColumn(list, 3);
    rows->setContentsMargins(listLeading, 0, listTrailing, 0);
    for (const SettingsSection& section : m_sections.sections()) {
        auto* row = new SettingsSectionRow(section.title, section.symbol);
        // The section shown stays as it is; another one replaces it once unsaved edits were asked about.
        connect(row, &QAbstractButton::clicked, this, [this, title = section.title] {
            if (title == m_section) {
                for (SettingsSectionRow* each : m_rows)
                    each->setChosen(each->title() == title);
                return;
            }
            m_navigator.navigate([this, title] { choose(title); });
        });
        m_rows.push_back(row);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    panes->addWidget(list);
    panes->addWidget(new StudioRule(Qt::Vertical));
    m_pane = new StudioScrollView(Qt::Vertical);
    m_pane->setObjectName(QStringLiteral("settings.content"));
    panes->addWidget(m_pane, 1);
    stack->addLayout(panes, 1);

    auto* outer = settingsColumn(this, 0);
    outer->addWidget(new CentredColumn(page));

    connect(&m_state, &SettingsState::sectionChanged, this, [this] {
        // A request while the page is on screen starts it afresh at the new section; otherwise the
        // window's coming here does.
        if (m_visiting)
            openStateSection();
    });
    openStateSection();
}

void SettingsPage::registerIn(PageRegistry& registry)
{
    registry.addState<SettingsState>();
    registry.add(WorkspacePage::settings, [](Navigator& navigator, const PageRegistry& pages) {
        return new SettingsPage(navigator, pages.settingsSections());
    });
    registry.addHandler<SettingsSectionRoute>([](const SettingsSectionRoute& route, Navigator& navigator) {
        navigator.state<SettingsState>().setSection(route.section);
        navigator.showRoute(PageRoute{WorkspacePage::settings});
    });
}

bool SettingsPage::event(QEvent* event)
{
    // The window tells the page it shows after every change; the first since the page came on
    // screen starts the visit at the window's section.
    if (event->type() == pageRefreshEvent() && !m_visiting) {
        m_visiting = true;
        if (!m_fresh || m_section != m_state.section())
            openStateSection();
    }
    return QWidget::event(event);
}

void SettingsPage::hideEvent(QHideEvent* event)
{
    // The window leaving this page hides it; the whole window going away (to the tray) does not
    // end the visit.
    if (!event->spontaneous() && window()->isVisible()) {
        m_visiting = false;
        m_fresh = false;
    }
    QWidget::hideEvent(event);
}

void SettingsPage::openStateSection()
{
    choose(m_state.section());
    m_fresh = true;
}

void SettingsPage::choose(const QString& section)
{
    m_section = section;
    m_fresh = false;
    for (SettingsSectionRow* row : m_rows)
        row->setChosen(row->title() == section);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settings.section"));
    QVBoxLayout* stack = settingsColumn(content, 18);
    stack->setContentsMargins(22, 0, 22, 24);
    m_heading = new QLabel;
    m_heading->setProperty(headingProperty, true);
    m_heading->setText(section);
    m_heading->setObjectName(QStringLiteral("settings.heading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    m_heading->setFont(QuillmereTypography::titleFont(26));
    stack->addWidget(m_heading);
    m_heading->setVisible(section != Sections::appearance);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("settings.body"));
    fill(settingsColumn(body, 18), section);
    stack->addWidget(body);
    stack->addStretch(1);
    m_content = body;

    // The section shown before may hold the control whose click led here: it goes once that
    // click is over.
    if (QWidget* old = m_pane->takeWidget()) {
        // The keyboard's focus stays on the page: on the chosen row, else on the list.
        if (old->isAncestorOf(QApplication::focusWidget())) {
            const auto chosen = std::find_if(m_rows.begin(), m_rows.end(), [](SettingsSectionRow* row) { return row->isSelected(); });
            (chosen != m_rows.end() ? static_cast<QWidget*>(*chosen) : m_rows.front())->setFocus(Qt::OtherFocusReason);
        }
        old->hide();
        old->deleteLater();
    }
    m_pane->setContent(content);
    m_pane->verticalScrollBar()->setValue(0);
}

void SettingsPage::fill(QVBoxLayout* parts, const QString& section)
{
    // A title outside the list shows the personal profile.
    const QString shown = m_sections.lists(section) ? section : Sections::voiceAndProjects;
    for (const SettingsGroup& group : m_sections.groups(shown))
        parts->addWidget(group.build(m_navigator), 0, group.alignment);
}

} // namespace quillmere::settings
