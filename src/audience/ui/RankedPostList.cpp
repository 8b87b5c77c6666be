/*
 * Lays out, measures and paints ranked posts as rows of one list whose widget is exactly as tall
 * as its rows. RankedPostDelegate::rowHeight is the shared measure: sizeHint gives it to the view
 * for each row, and fitRows adds it up for the list's fixed height. paint walks down the same
 * lines and gaps, so a change to one must be made in the other. linkArea serves both painting and
 * clicks, and a click or Enter ends in openLink. New posts reset the model, which triggers a fresh
 * fit.
 */
#include "audience/ui/RankedPostList.h"

#include "design/controls/StudioExternalArrow.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"

#include <QKeyEvent>
#include <QPainter>

namespace quillmere::audience {

namespace {

constexpr int postLineGap = 6;
constexpr int postRowGap = 12;
// The room between a row's edge and its texts, where the focus ring goes.
constexpr int postInset = 8;
constexpr int postTop = 6;
constexpr int postArrowSize = studioExternalArrowSize;
constexpr int postArrowSpacing = studioLinkSpacing;

QFont postCaptionFont() { return studioTextFont(StudioTextStyle::caption); }

int postCaptionLine() { return QFontMetrics(postCaptionFont()).height(); }

// The line is as tall as the larger of icon and caption, so neither is cut off.
int postLinkHeight() { return qMax(studioLabelIconSize, postCaptionLine()); }

int postBodyHeight(const QFont& font, const QString& text, int width)
{
    // The width is kept at 1 or more because a very narrow view minus its insets can go negative;
    // the huge height leaves the wrapped text room to grow.
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// Prefers the widget's font because fitRows measures with the list's own font; another font here
// would wrap differently and break the match between rows and list height.
QFont postBodyFont(const QStyleOptionViewItem& option) { return option.widget ? option.widget->font() : option.font; }

int postViewWidth(const QStyleOptionViewItem& option)
{
    // The viewport's width is also what fitRows uses, so a row's size hint and its share of the
    // list's height agree.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

// --- model -------------------------------------------------------------------------------------------

QVariant RankedPostModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_posts.size())
        return {};
    const RankedPost& post = m_posts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return post.text;
    case Qt::AccessibleDescriptionRole: {
        // The parts become sentences, and an empty refresh note is left out so that no stray full
        // stop is read. For example, "3 May", "12 likes" and a link titled "View post" give "3
        // May. 12 likes. Enter opens it: View post."
        QStringList parts{post.date};
        if (!post.refreshed.isEmpty())
            parts << post.refreshed;
        parts << post.metrics;
        QString description = parts.join(QStringLiteral(". ")) + QLatin1Char('.');
        if (post.link)
            description += QStringLiteral(" Enter opens it: ") + post.linkTitle + QLatin1Char('.');
        return description;
    }
    default: return {};
    }
}

void RankedPostModel::setPosts(const QList<RankedPost>& posts)
{
    // A reset makes the view forget its current row, so an unchanged list must not cause one.
    if (posts == m_posts)
        return;
    beginResetModel();
    m_posts = posts;
    endResetModel();
}

// --- delegate ----------------------------------------------------------------------------------------

int RankedPostDelegate::rowHeight(const RankedPost& post, int width, const QFont& body)
{
    // With a caption line of 16, a link height of 16 and a body of 40, this is 6 + 16 + 6 + 40 + 6
    // + 16 + 6 = 96. The link adds 22, and the rule and row gap 13, which makes 131.
    int height = postTop + postCaptionLine() + postLineGap + postBodyHeight(body, post.text, width - 2 * postInset) + postLineGap
        + postCaptionLine() + postLineGap;
    if (post.link)
        height += postLinkHeight() + postLineGap;
    return height + 1 + postRowGap;
}

QRect RankedPostDelegate::linkArea(const RankedPost& post, const QRect& rect)
{
    const QFont caption = postCaptionFont();
    const int width = QFontMetrics(caption).horizontalAdvance(post.linkTitle) + postArrowSpacing + postArrowSize;
    // Counts up from the row's bottom, so the body need not be measured again. In a row of 131
    // starting at 0, with a link height of 16, the top is 131 - 12 - 1 - 6 - 16 = 96, just where
    // paint arrives after the metrics. The + 1 is there because QRect::bottom() is the last pixel
    // inside the rectangle.
    const int top = rect.bottom() + 1 - postRowGap - 1 - postLineGap - postLinkHeight();
    return {rect.left() + postInset, top, width, postLinkHeight()};
}

QSize RankedPostDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const RankedPostModel*>(index.model());
    if (!model)
        return {};
    const int width = postViewWidth(option);
    return {width, rowHeight(model->post(index.row()), width, postBodyFont(option))};
}

void RankedPostDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const RankedPostModel*>(index.model());
    if (!model)
        return;
    const RankedPost& post = model->post(index.row());
    const StudioPalette palette = studioPaletteOf(option.widget);
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    const QRect rect = option.rect.adjusted(postInset, postTop, -postInset, 0);
    const int width = rect.width();
    painter->save();

    // Every text here came from outside: it is painted as it is, never read as markup.
    const QFont caption = postCaptionFont();
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    painter->setPen(secondary);
    int y = rect.top();
    const QRect dateLine(rect.left(), y, width, postCaptionLine());
    painter->drawText(dateLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, post.date);
    if (!post.refreshed.isEmpty()) {
        // The refresh note gets what the date leaves, less a gap of 12: in a width of 284 with a
        // date of 80, that is 192. A date wider than the row would make this negative, hence the
        // qMax below.
        const int room = width - captionMetrics.horizontalAdvance(post.date) - 12;
        painter->drawText(dateLine, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          captionMetrics.elidedText(post.refreshed, Qt::ElideRight, qMax(0, room)));
    }
    y += postCaptionLine() + postLineGap;

    const QFont body = postBodyFont(option);
    const int textHeight = postBodyHeight(body, post.text, width);
    painter->setFont(body);
    painter->setPen(palette.ink());
    painter->drawText(QRect(rect.left(), y, width, textHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, post.text);
    y += textHeight + postLineGap;

    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(QRect(rect.left(), y, width, postCaptionLine()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      captionMetrics.elidedText(post.metrics, Qt::ElideRight, width));
    y += postCaptionLine() + postLineGap;

    if (post.link) {
        // Takes the full row rectangle, not the inset one, because linkArea adds the inset itself.
        const QRect link = linkArea(post, option.rect);
        const int textWidth = captionMetrics.horizontalAdvance(post.linkTitle);
        painter->setPen(palette.accent());
        painter->drawText(QRect(link.left(), link.top(), textWidth, link.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          post.linkTitle);
        painter->setRenderHint(QPainter::Antialiasing);
        StudioIcons::paint(*painter,
                           QRectF(link.left() + textWidth + postArrowSpacing, link.center().y() - postArrowSize / 2.0, postArrowSize, postArrowSize),
                           QStringLiteral("arrow.up.right"), palette.icon());
        y += postLinkHeight() + postLineGap;
    }
    painter->fillRect(QRect(rect.left(), y, width, 1), palette.rule());

    // The first test picks the row the view marks as focused, the second requires the list itself
    // to hold the keyboard focus. The ring's bottom is moved up by 8, so it takes in 4 of the 12
    // pixels of gap below the rule.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
        paintStudioFocusRing(*painter, QRectF(option.rect.adjusted(1, 1, -1, -postRowGap + 4)), palette, 6);
    painter->restore();
}

bool RankedPostDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const std::optional<QPoint> released = releasedLeftClick(*event);
    const auto* posts = qobject_cast<const RankedPostModel*>(model);
    if (!released || !posts)
        return false;
    const RankedPost& post = posts->post(index.row());
    // Tests the same rectangle that paint draws into, arrow included; a click elsewhere in the row
    // returns false and stays with the view's own handling.
    if (post.link && linkArea(post, option.rect).contains(*released)) {
        Q_EMIT linkClicked(index.row());
        return true;
    }
    return false;
}

// --- the list ----------------------------------------------------------------------------------------

RankedPostList::RankedPostList(QWidget* parent)
    : QListView(parent)
    , m_delegate(new RankedPostDelegate(this))
{
    setModel(&m_model);
    setItemDelegate(m_delegate);
    setFlow(QListView::TopToBottom);
    setResizeMode(QListView::Adjust);
    setUpPageList(*this);
    connect(m_delegate, &RankedPostDelegate::linkClicked, this, &RankedPostList::openLink);
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        // New posts can need another height at the same width, so the remembered width is cleared
        // or fitRows would return early.
        m_fittedWidth = -1;
        fitRows();
    });
}

QSize RankedPostList::sizeHint() const
{
    // Reports the height fitRows has fixed, so a surrounding layout gives the list all its rows
    // and no scrolling of its own is needed.
    return {200, height()};
}

QSize RankedPostList::minimumSizeHint() const
{
    return {200, height()};
}

void RankedPostList::fitRows()
{
    const int width = viewport()->width();
    if (width == m_fittedWidth)
        return;
    // Stored before the height is set, because setFixedHeight can resize the list and re-enter
    // through resizeEvent; the second call then finds the same width and stops.
    m_fittedWidth = width;
    int height = 0;
    for (int row = 0; row < m_model.rowCount(); ++row)
        height += RankedPostDelegate::rowHeight(m_model.post(row), width, font());
    // The frame lies outside the viewport, so it is added at top and bottom: rows of 131 and 109
    // with a frame of 1 give 242, and an empty list is just its frame.
    height += frameWidth() * 2;
    if (this->height() != height)
        setFixedHeight(height);
}

void RankedPostList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A new width can wrap the texts differently and so change the rows' heights.
    fitRows();
}

void RankedPostList::openLink(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    if (const std::optional<QUrl>& link = m_model.post(row).link)
        StudioLinks::open(*link);
}

void RankedPostList::keyPressEvent(QKeyEvent* event)
{
    // Enter is taken only when the current row has a link; otherwise the key goes on to QListView,
    // as do the arrows that move between rows.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()
        && m_model.post(currentIndex().row()).link) {
        openLink(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void RankedPostList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Tab lands on the first post, so that the focus ring shows where the arrows start.
    if (!currentIndex().isValid() && m_model.rowCount() > 0)
        setCurrentIndex(m_model.index(0));
}

void RankedPostList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // The list never scrolls itself: the page around it brings the current post into view.
    if (!current.isValid())
        return;
    // visualRect is in viewport coordinates, so the viewport is the widget to pass with it.
    scrollPageTo(*viewport(), visualRect(current));
}

} // namespace quillmere::audience
