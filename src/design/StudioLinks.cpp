/*
 * Opens web addresses outside the app and draws the controls that lead to them. A click on a link
 * goes to StudioLinks::open(), which checks the address and passes it either to a replacement
 * opener or to the desktop's browser. The replacement is one function shared by the whole process,
 * so a test that sets it affects every link until it is emptied again. The links paint their label
 * and arrow themselves, and their size hint and painting must measure the label the same way.
 */
#include "design/StudioLinks.h"

#include "design/QuillmereTypography.h"
#include "design/StudioButtons.h"
#include "design/StudioIcons.h"
#include "design/StudioPalette.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>

namespace quillmere {

namespace {
std::function<void(const QUrl&)>& testOpener()
{
    // Built on first use and returned by reference, so the setter assigns to the same object that
    // open() tests.
    static std::function<void(const QUrl&)> opener;
    return opener;
}

// Equals the size hint of StudioExternalArrow, so an arrow painted by a link matches the one
// placed as a widget; change both together.
constexpr int arrowSize = 10;
constexpr int linkSpacing = 7;
} // namespace

QUrl StudioLinks::helpAddress(const QString& topic)
{
    QUrl address(QString::fromLatin1(helpPage));
    address.setFragment(topic);
    return address;
}

bool StudioLinks::open(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    // An address needs a host as well as a web scheme: a mailto or file address is refused, and so
    // is an https one with nothing after the scheme.
    if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || address.host().isEmpty())
        return false;
    // The replacement sees only addresses that passed the check above, and its call counts as
    // success. Without it, false can also mean that the desktop could not open the address.
    if (testOpener()) {
        testOpener()(address);
        return true;
    }
    return QDesktopServices::openUrl(address);
}

void StudioLinks::setOpenerForTesting(std::function<void(const QUrl&)> opener)
{
    testOpener() = std::move(opener);
}

StudioExternalArrow::StudioExternalArrow(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioExternalArrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    StudioIcons::paint(painter, QRectF(rect()), QStringLiteral("arrow.up.right"), studioPaletteOf(this).icon());
}

StudioLinkOutLabel::StudioLinkOutLabel(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(linkSpacing);
    // The layout makes the content a child of this widget. The content must not be null, as its
    // accessible name is read below, once, so later changes to that name are not followed.
    row->addWidget(content, 0, Qt::AlignVCenter);
    row->addWidget(new StudioExternalArrow, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(content->accessibleName());
}

StudioExternalLink::StudioExternalLink(const QString& title, const QUrl& destination, QWidget* parent)
    : StudioExternalLink(title, QString(), destination, parent)
{
}

StudioExternalLink::StudioExternalLink(const QString& title, const QString& symbol, const QUrl& destination, QWidget* parent)
    : QAbstractButton(parent)
    , m_destination(destination)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { StudioLinks::open(m_destination); });
}

QSize StudioExternalLink::sizeHint() const
{
    const std::optional<StudioImage> image = m_symbol.isEmpty() ? std::nullopt : std::optional(StudioImage::symbol(m_symbol));
    // A label 80 wide gives 80 + 7 + 10 = 97, and paintEvent() starts the arrow at 87, so it ends
    // exactly at the right edge.
    const int width = studioLabelWidth(image, text(), font()) + linkSpacing + arrowSize;
    return {width, qMax(studioLabelIconSize, QFontMetrics(font()).height())};
}

void StudioExternalLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const std::optional<StudioImage> image = m_symbol.isEmpty() ? std::nullopt : std::optional(StudioImage::symbol(m_symbol));
    // A link's text takes the tint; a labelled link follows the label style.
    const StudioLabelColors colors = image ? studioIconLabelColors(palette, false, !isEnabled())
                                           : StudioLabelColors{palette.icon(), isEnabled() ? palette.accent() : palette.disabled()};
    painter.setOpacity(isDown() ? 0.82 : 1.0);
    const int labelWidth = studioLabelWidth(image, text(), font());
    paintStudioLabel(painter, QRect(0, 0, labelWidth, height()), image, text(), colors, font());
    const QRectF arrow(labelWidth + linkSpacing, (height() - arrowSize) / 2.0, arrowSize, arrowSize);
    StudioIcons::paint(painter, arrow, QStringLiteral("arrow.up.right"), palette.icon());
}

SetupHelpLink::SetupHelpLink(const QString& title, const QString& topic, const QString& description, QWidget* parent)
    : StudioExternalLink(title, QStringLiteral("questionmark.circle"), StudioLinks::helpAddress(topic), parent)
{
    setToolTip(description + QStringLiteral(" (opens in your browser)"));
    // Replaces the title that the base constructor set as accessible name: a screen reader gets
    // the description while the title stays visible.
    setAccessibleName(description);
    // The callout text style.
    setFont(QuillmereTypography::interfaceFont(12));
}

} // namespace quillmere
