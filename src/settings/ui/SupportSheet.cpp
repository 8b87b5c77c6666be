/*
 * Builds the support sheet's rows, header and footer, and turns a row press into a recorded
 * action. A press goes through press(), which records the action and opens its web page, or for
 * sharing opens a menu first and records once that menu has closed. Recording writes to the
 * preferences, and refreshRows() reads the stored actions back into the rows' checkmarks, so the
 * preferences hold the lasting state and the rows merely mirror it. Closing the menu or the sheet
 * is finished on a later event-loop turn, so the handler that asked for it can return first.
 */
#include "settings/ui/SupportSheet.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/Preferences.h"
#include "settings/ui/BrandMarks.h"
#include "settings/ui/SupportParts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::settings {

using Action = QuillmereSupportReminder::Action;

namespace {

// These measures feed both sizeHint() and paintEvent() of the row, so a change here moves the
// measured size and the drawing together.
constexpr int rowPadding = 12;
constexpr qreal rowRadius = 12;
// The column reserved for the row's symbol. The glyph is drawn 18 wide, 2 in from the left, which
// leaves 2 on its right as well.
constexpr int symbolWidth = 22;
constexpr int statusSize = 16;

// Both row fonts come from these helpers, so the text is measured in the same font it is drawn in.
QFont rowTitleFont() { return studioTextFont(StudioTextStyle::callout, QFont::DemiBold); }
QFont rowDetailFont() { return studioTextFont(StudioTextStyle::caption); }

// An e-mail the writer finishes in their own mail program, with the link in it.
QUrl shareMail(const QUrl& link)
{
    // The link goes in as plain text here; the whole body is encoded once, below.
    const QString body = QStringLiteral("A private studio for research and writing: ") + link.toString();
    // Subject and body are encoded separately, so a "&", "?" or "#" inside the link cannot start a
    // new mail field or cut the body short. A space becomes "%20" and a ":" becomes "%3A".
    // fromEncoded() takes the result as already encoded, so those escapes are not escaped again.
    return QUrl::fromEncoded("mailto:?subject=" + QUrl::toPercentEncoding(QStringLiteral("Quillmere")) + "&body=" + QUrl::toPercentEncoding(body),
                             QUrl::StrictMode);
}

} // namespace

// --- share picker ------------------------------------------------------------------------------------

QuillmereSupportSharePicker::QuillmereSupportSharePicker(QObject* parent)
    : QObject(parent)
    , m_anchor(new QWidget)
{
    m_anchor->setObjectName(QStringLiteral("supportSheet.shareAnchor"));
    // The anchor is laid over the share row, so without this it would take the clicks meant for
    // the button under it.
    m_anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anchor->setFocusPolicy(Qt::NoFocus);
}

QuillmereSupportSharePicker::~QuillmereSupportSharePicker()
{
    // The anchor belongs to whoever placed it; one never placed is the picker's own.
    if (m_anchor && !m_anchor->parent())
        delete m_anchor;
    // The menu is a child of the anchor, so deleting the anchor above also deletes it and clears
    // this guarded pointer. What is left here is a menu whose anchor lives on in a row.
    if (m_picker)
        m_picker->deleteLater();
}

void QuillmereSupportSharePicker::show(std::function<void()> finished)
{
    // m_picker stays set until closed() runs, one turn after the menu hides, so a second call in
    // that short gap is refused too.
    if (m_picker || !m_anchor || !m_anchor->isVisible())
        return;
    const QUrl link = QuillmereCommunity::website();
    // A new menu is built for each opening, so its icons take the palette the anchor has at that
    // moment.
    auto* menu = new QMenu(m_anchor);
    menu->setObjectName(QStringLiteral("supportSheet.sharePicker"));
    QAction* copy = menu->addAction(StudioIcons::icon(QStringLiteral("doc.on.doc"), studioPaletteOf(m_anchor).icon()), QStringLiteral("Copy Link"));
    copy->setObjectName(QStringLiteral("supportSheet.share.copyLink"));
    // The link is captured by value because the local is gone by the time an item is chosen.
    connect(copy, &QAction::triggered, this, [link] { QGuiApplication::clipboard()->setText(link.toString()); });
    QAction* mail = menu->addAction(StudioIcons::icon(QStringLiteral("envelope"), studioPaletteOf(m_anchor).icon()), QStringLiteral("Share by Email…"));
    mail->setObjectName(QStringLiteral("supportSheet.share.email"));
    connect(mail, &QAction::triggered, this, [link] { QDesktopServices::openUrl(shareMail(link)); });
    // A chosen item runs as the menu closes; the report comes after it, on a later turn.
    connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &QuillmereSupportSharePicker::closed); });
    m_picker = menu;
    m_finished = std::move(finished);
    // popup() returns at once, so the outcome can arrive only through closed(). The point is the
    // anchor's lower left corner, which puts the menu just under the row.
    menu->popup(m_anchor->mapToGlobal(QPoint(0, m_anchor->height())));
}

void QuillmereSupportSharePicker::closed()
{
    // The callback is taken out, and m_picker cleared, before it runs. It may therefore call
    // show() again, and the new menu and callback are not wiped by this one's clean-up.
    std::function<void()> taken = std::exchange(m_finished, {});
    if (m_picker)
        m_picker->deleteLater();
    m_picker = nullptr;
    if (taken)
        taken();
}

// --- rows --------------------------------------------------------------------------------------------

SupportActionRow::SupportActionRow(const QString& title, const QString& detail, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_detail(detail)
    , m_symbol(symbol)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The row stretches across the sheet, while its height stays at what sizeHint() gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateAccessibleName();
}

void SupportActionRow::setOpened(bool opened)
{
    // Refreshes call this on rows whose state has not changed; leaving early spares them a repaint
    // and a new accessible name.
    if (m_opened == opened)
        return;
    m_opened = opened;
    updateAccessibleName();
    update();
}

QString SupportActionRow::statusSymbol() const
{
    return m_opened ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("arrow.up.right");
}

QString SupportActionRow::statusLabel() const
{
    return m_opened ? QStringLiteral("Previously opened") : QStringLiteral("Open");
}

void SupportActionRow::updateAccessibleName()
{
    // Read as one element: title, detail and status.
    setAccessibleName(text() + QStringLiteral(", ") + m_detail + QStringLiteral(", ") + statusLabel());
}

QSize SupportActionRow::sizeHint() const
{
    // Height of the text column: title, a gap of 3, detail. With line heights of 17 and 14 that is
    // 34, and the row becomes 12 + 34 + 12 = 58 high. paintEvent() lays the text out by the same
    // sum, so the two must change together.
    const int column = QFontMetrics(rowTitleFont()).height() + 3 + QFontMetrics(rowDetailFont()).height();
    // Everything but the text adds up to 12 + 22 + 12 + 8 + 16 + 12 = 82; the wider of title and
    // detail comes on top.
    const int width = rowPadding + symbolWidth + 12
                      + qMax(QFontMetrics(rowTitleFont()).horizontalAdvance(text()), QFontMetrics(rowDetailFont()).horizontalAdvance(m_detail))
                      + 8 + statusSize + rowPadding;
    return {width, rowPadding * 2 + qMax(column, symbolWidth)};
}

void SupportActionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const QRectF bounds(rect());
    const bool held = isDown();
    // Paper rows are paper controls; graphite and light rows stand on the card surface.
    if (palette.theme == StudioTheme::paper)
        paintPaperControl(painter, bounds, rowRadius, held ? palette.pressed() : palette.control(), palette, studioReduceTransparency());
    else
        paintStudioSurface(painter, bounds, rowRadius, palette, held ? palette.pressed() : palette.surface());

    const QRect content = rect().adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
    // center() gives a whole pixel, and the half moves to that pixel's middle, around which the
    // icons and the text column are placed.
    const qreal middle = content.center().y() + 0.5;
    StudioIcons::paint(painter, QRectF(content.left() + 2, middle - 9, 18, 18), m_symbol, palette.icon());
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the edge. In a
    // row 452 wide, content ends at pixel 439 and the status symbol starts at 440 - 16 = 424.
    const QRectF status(content.right() + 1 - statusSize, middle - statusSize / 2.0, statusSize, statusSize);
    StudioIcons::paint(painter, status, statusSymbol(), palette.icon());

    const int textLeft = content.left() + symbolWidth + 12;
    // What remains between the symbol column and the status symbol, less a gap of 8. For the same
    // 452 wide row this is 424 - 8 - 46 = 370, which equals 452 less the 82 counted in sizeHint().
    const int textWidth = int(status.left()) - 8 - textLeft;
    const QFontMetrics titleMetrics(rowTitleFont());
    const QFontMetrics detailMetrics(rowDetailFont());
    const int columnHeight = titleMetrics.height() + 3 + detailMetrics.height();
    const int top = int(middle - columnHeight / 2.0);
    painter.setFont(rowTitleFont());
    painter.setPen(palette.ink());
    // The sheet's width is fixed, so a title or detail longer than the space is cut with an
    // ellipsis instead of running under the status symbol.
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    painter.setFont(rowDetailFont());
    painter.setPen(palette.muted());
    painter.drawText(QRect(textLeft, top + titleMetrics.height() + 3, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(m_detail, Qt::ElideRight, textWidth));
}

// --- sheet -------------------------------------------------------------------------------------------

SupportSheet::SupportSheet(Preferences& defaults, bool isReminder, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_isReminder(isReminder)
    , m_sharePicker(new QuillmereSupportSharePicker(this))
{
    setObjectName(QStringLiteral("supportSheet"));
    // With margins of 24 on both sides, a row gets 500 - 48 = 452.
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(header());

    struct RowText {
        Action action;
        QString title, detail, symbol;
    };
    // The order here is the order on screen. The action ties a row to its object name, its press
    // and its checkmark, so it must appear once.
    const RowText rows[] = {
        {Action::tip, QStringLiteral("Buy me a coffee"), QStringLiteral("Leave an optional tip"), QStringLiteral("cup.and.saucer")},
        {Action::feedback, QStringLiteral("Send feedback"), QStringLiteral("Tell us what’s working and what could be better"),
         QStringLiteral("bubble.left.and.bubble.right")},
        {Action::share, QStringLiteral("Share Quillmere"), QStringLiteral("Send someone a link to the app"), QStringLiteral("square.and.arrow.up")},
        {Action::support, QStringLiteral("Open a Support Ticket"), QStringLiteral("Personal help from a real person · $9.99 per ticket"),
         QStringLiteral("headphones")},
        {Action::apps, QStringLiteral("More Free Apps by Dunmarrow"), QStringLiteral("Explore more free apps from our studio"),
         QStringLiteral("arrow.up.forward.app")},
    };
    auto* list = new QVBoxLayout;
    list->setSpacing(8);
    for (const RowText& text : rows) {
        auto* row = new SupportActionRow(text.title, text.detail, text.symbol);
        row->setObjectName(QStringLiteral("supportSheet.") + rawValue(text.action));
        // The action is copied into the handler because the rows array ends with this constructor.
        connect(row, &QAbstractButton::clicked, this, [this, action = text.action] { press(action); });
        if (text.action == Action::share) {
            // The share menu opens at the share row: the anchor lies over the whole row.
            QWidget* anchor = m_sharePicker->anchor();
            auto* cover = new QVBoxLayout(row);
            cover->setContentsMargins(0, 0, 0, 0);
            // Adding the anchor to this layout makes it a child of the row. From then on the row
            // deletes it, and the picker's destructor leaves it alone.
            cover->addWidget(anchor);
        }
        list->addWidget(row);
        m_rows.emplace_back(text.action, row);
    }
    // The rows were created without a parent; joining the sheet's layout here gives them one.
    column->addLayout(list);

    auto* caption = studioColoredLabel(QStringLiteral("Checkmarks show which buttons you’ve opened."),
                                       studioTextFont(StudioTextStyle::caption), StudioRole::muted);
    caption->setObjectName(QStringLiteral("supportSheet.caption"));
    column->addWidget(caption);
    column->addWidget(new StudioRule);
    column->addWidget(footer());

    // Written by anyone, the recorded actions show here at once.
    connect(&m_defaults, &Preferences::changed, this, [this](Preferences::Key key) {
        if (key == Preferences::Key::supportActions)
            refreshRows();
    });
    // Shows the actions recorded earlier; it has to follow the loop that fills m_rows.
    refreshRows();
}

void SupportSheet::registerIn(PageRegistry& registry)
{
    // The factory builds a new sheet without a parent, so whoever calls it has to place it.
    registry.addSheet(WindowSheet::supportReminder,
                      [](Navigator& navigator) { return new SupportSheet(navigator.services().preferences(), true); });
}

QWidget* SupportSheet::header()
{
    auto* header = new QWidget;
    auto* box = new QVBoxLayout(header);
    box->setContentsMargins(0, 0, 0, 0);
    auto* title = studioColoredLabel(QStringLiteral("Free software.\nSupported by people."), QuillmereTypography::titleFont(26),
                                     StudioRole::ink);
    title->setObjectName(QStringLiteral("supportSheet.title"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    box->addLayout(brandHeading(new QuillmereBrandIcon(66, 58, 15), 16, title,
                                studioColoredLabel(QStringLiteral("Help more people discover Quillmere and tell us what we can improve."),
                                                   font(), StudioRole::muted, StudioTextWrap::words),
                                4));
    return header;
}

QWidget* SupportSheet::footer()
{
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    // The opt-out concerns the reminder alone, so a sheet opened from the support page does not
    // offer it.
    if (m_isReminder) {
        auto* optOut = new StudioButton(QStringLiteral("Don’t remind me again"));
        optOut->setObjectName(QStringLiteral("supportSheet.optOut"));
        connect(optOut, &QAbstractButton::clicked, this, [this] {
            m_defaults.set(Preferences::Key::supportOptedOut, true);
            closeLater();
        });
        row->addWidget(optOut);
    }
    // The stretch keeps the closing button at the right edge, with or without the opt-out beside
    // it.
    row->addStretch(1);
    auto* close = new StudioButton(m_isReminder ? QStringLiteral("Later") : QStringLiteral("Done"));
    close->setObjectName(m_isReminder ? QStringLiteral("supportSheet.later") : QStringLiteral("supportSheet.done"));
    connect(close, &QAbstractButton::clicked, this, &SupportSheet::closeLater);
    row->addWidget(close);
    // Escape closes the sheet as the closing button does, changing nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &SupportSheet::closeLater);
    // The default context would cover the whole window; this one answers Escape only while focus
    // is in the sheet or one of its children.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    return footer;
}

SupportActionRow* SupportSheet::row(Action action) const
{
    // Returns null for an action that has no row, so the caller must check.
    for (const auto& [rowAction, row] : m_rows) {
        if (rowAction == action)
            return row;
    }
    return nullptr;
}

void SupportSheet::press(Action action)
{
    // Sharing is not recorded yet: recording can close a reminder sheet, which would take the menu
    // away with it.
    if (action == Action::share) {
        share();
        return;
    }
    // Recorded before its page opens, so it stays recorded even when no browser opens.
    record(action);
    // There is no default case, so a compiler can warn when a new action lacks a page. Sharing has
    // returned above and is listed to keep the switch complete.
    switch (action) {
    case Action::tip: StudioLinks::open(QuillmereCommunity::tips()); break;
    case Action::feedback: StudioLinks::open(QuillmereCommunity::feedback()); break;
    case Action::support: StudioLinks::open(QuillmereCommunity::support()); break;
    case Action::apps: StudioLinks::open(QuillmereCommunity::apps()); break;
    case Action::share: break;
    }
}

void SupportSheet::share()
{
    QPointer<SupportSheet> sheet(this);
    // Runs after the menu closes, even when nothing was chosen, so opening the menu is what
    // counts. If show() refuses, the callback is dropped and nothing is recorded.
    m_sharePicker->show([sheet] {
        if (sheet)
            sheet->record(Action::share);
    });
}

void SupportSheet::record(Action action)
{
    const bool allRecorded = QuillmereSupportReminder::record(action, m_defaults);
    refreshRows();
    if (allRecorded && m_isReminder)
        closeLater();
}

void SupportSheet::refreshRows()
{
    // The stored text is parsed afresh on each refresh, so an action missing from it also loses
    // its checkmark.
    const std::set<Action> clicked = QuillmereSupportReminder::clicked(m_defaults.get(Preferences::Key::supportActions).toString());
    for (const auto& [action, row] : m_rows)
        row->setOpened(clicked.contains(action));
}

void SupportSheet::closeLater()
{
    // window() is looked up when the timer fires, and the timer is dropped if the sheet is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { window()->close(); });
}

void SupportSheet::paintEvent(QPaintEvent*)
{
    // The sheet's own background, the canvas of its theme.
    QPainter painter(this);
    painter.fillRect(rect(), studioPaletteOf(this).canvas());
}

QDialog* presentSupportSheet(QWidget* presenter, Preferences& defaults)
{
    // The presenter is used without a check, so it must not be null.
    auto* dialog = new QDialog(presenter->window(), Qt::Sheet);
    dialog->setObjectName(QStringLiteral("supportSheetWindow"));
    dialog->setWindowTitle(QStringLiteral("Support Quillmere"));
    // Closing deletes the dialog and the sheet in it, so a caller that keeps the returned pointer
    // must allow for that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    studioAppearance(dialog, studioPaletteOf(presenter));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog takes the layout's size and cannot be resized; it follows the sheet's fixed width
    // and the height of its content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new SupportSheet(defaults, false));
    // open() makes the dialog modal to its window and returns at once, so the caller gets the
    // pointer while the sheet is showing.
    dialog->open();
    return dialog;
}

} // namespace quillmere::settings
