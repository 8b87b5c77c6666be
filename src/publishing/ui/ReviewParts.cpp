/*
 * Sizes read-only text to its wrapped content and loads pictures in the background for the
 * publication review. The text view measures itself for a given width, remembers that result, and
 * fixes its own height when it is resized. The media view starts a thumbnail read in its
 * constructor; when the read ends, a handler on the widget's thread shows the picture or the file
 * name and then emits pictureLoaded.
 */
#include "publishing/ui/ReviewParts.h"

#include "views/DraftMediaThumbnail.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

namespace quillmere::publishing {

ReviewText::ReviewText(const QString& text, int maxLines, QWidget* parent)
    : QTextEdit(parent)
    , m_text(text)
    , m_maxLines(maxLines)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Words stay whole where they fit; a word wider than the line (a long link) breaks anywhere.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
    setPlainText(text);
}

// Measures a clone, so laying it out at a trial width leaves the live document alone. Width is the
// sole cache key: set the font before the first measurement. Empty text still gets one line; with
// a line spacing of 16 and maxLines 4, a text 100 high is cut to 64.
int ReviewText::heightForWidth(int width) const
{
    if (width == m_measuredWidth)
        return m_measuredHeight;
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width));
    int height = int(std::ceil(copy->documentLayout()->documentSize().height()));
    const int line = fontMetrics().lineSpacing();
    height = std::max(height, line);
    if (m_maxLines > 0)
        height = std::min(height, m_maxLines * line);
    m_measuredWidth = width;
    m_measuredHeight = height;
    return height;
}

QSize ReviewText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize ReviewText::minimumSizeHint() const { return {60, fontMetrics().lineSpacing()}; }

void ReviewText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Fixing the height causes a second resize at the same width; the cached height then matches
    // and the cycle ends.
    const int wanted = heightForWidth(event->size().width());
    if (height() != wanted)
        setFixedHeight(wanted);
    verticalScrollBar()->setValue(0);
}

ReviewMedia::ReviewMedia(const QString& path, bool video, QWidget* parent)
    : QLabel(parent)
    , m_path(path)
{
    const QString name = QFileInfo(path).fileName();
    setAccessibleName(name);
    setToolTip(name);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setMinimumSize(side / 2, side / 2);
    auto* watcher = new QFutureWatcher<QImage>(this);
    QPointer<ReviewMedia> self(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, name] {
        watcher->deleteLater();
        if (!self)
            return;
        const QImage picture = watcher->result();
        if (picture.isNull()) {
            self->setText(name);
        } else {
            // The longer side becomes 250 even for a smaller picture: 4000 by 2000 and 100 by 50
            // both show at 250 by 125, drawn with 500 by 250 pixels at a ratio of 2.
            const QSize shown = picture.size().scaled(side, side, Qt::KeepAspectRatio);
            const qreal ratio = self->devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(
                picture.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
            self->setPixmap(pixmap);
            self->setFixedSize(shown);
        }
        self->m_loaded = true;
        Q_EMIT self->pictureLoaded();
    });
    const DraftMediaKind kind = video ? DraftMediaKind::video : DraftMediaKind::image;
    // Set after connecting, so the finished signal of a fast read is not missed.
    watcher->setFuture(QtConcurrent::run(&editors::DraftMediaThumbnail::loadThumbnail, path, kind, std::nullopt));
}

} // namespace quillmere::publishing
