#include "design/writing/WritingTextView.h"

#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingFindBar.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextFrame>
#include <QTimer>

#include <cmath>

namespace quillmere {

WritingTextView::WritingTextView(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    m_edit = new WritingTextEdit(this);
    m_findBar = new WritingFindBar(m_edit, this);
    // Placed by hand: a layout of its own would answer heightForWidth in place of this view.
    m_findBar->installEventFilter(this);
    setFocusProxy(m_edit);

    if (isDocumentMode()) {
        m_edit->setDocumentMode(true);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(m_edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] {
                    if (!m_measuring)
                        updateGeometry();
                });
        connect(m_findBar, &WritingFindBar::matchSelected, m_edit, &WritingTextEdit::scrollPositionToVisible);
    }
    m_edit->document()->setDocumentMargin(0);
    // Any change of the text or its formats (insets, spacing, font) outdates the measurements.
    connect(m_edit->document(), &QTextDocument::contentsChanged, this, [this] {
        m_probe.reset();
        m_probeHeights.clear();
    });
    m_edit->installEventFilter(this);
    connect(m_edit, &QTextEdit::textChanged, this, [this] {
        if (!m_replacing)
            Q_EMIT textEdited(m_edit->toPlainText());
    });
    applyFont();
    StudioPaletteFollower::follow(this, [this](const StudioPalette& palette) { applyColors(palette); });
    replaceText(QString());
}

WritingTextView::~WritingTextView() = default;

QString WritingTextView::text() const { return m_edit->toPlainText(); }

double WritingTextView::documentHeight(double minimum, double insetHeight, double contentHeight)
{
    return std::max(minimum, std::ceil(2 * insetHeight + contentHeight));
}

void WritingTextView::replaceText(const QString& text)
{
    m_replacing = true;
    m_edit->setPlainText(text); // also resets the undo history for the new text
    applyInsets();
    applyLineSpacing();
    m_replacing = false;
}

void WritingTextView::setText(const QString& text)
{
    if (m_edit->toPlainText() == text)
        return;
    // Never replace the text under an input-method composition.
    if (!m_edit->textCursor().block().layout()->preeditAreaText().isEmpty())
        return;
    const int start = m_edit->textCursor().selectionStart();
    const int scroll = m_edit->verticalScrollBar()->value();
    const int scrollX = m_edit->horizontalScrollBar()->value();
    replaceText(text);
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(std::min<int>(start, int(text.size())));
    m_replacing = true;
    m_edit->setTextCursor(cursor);
    m_replacing = false;
    if (!isDocumentMode()) {
        m_edit->verticalScrollBar()->setValue(scroll);
        m_edit->horizontalScrollBar()->setValue(scrollX);
    }
}

void WritingTextView::applyFont()
{
    QFont font = m_options.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(m_options.monospaced ? 14 : 16);
    font.setWeight(QFont::Normal);
    if (m_edit->font() != font) {
        m_edit->setFont(font);
        m_edit->document()->setDefaultFont(font);
        m_probe.reset();
        m_probeHeights.clear();
    }
}

void WritingTextView::applyInsets()
{
    QTextFrame* root = m_edit->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setLeftMargin(m_options.textInsets.width());
    format.setRightMargin(m_options.textInsets.width());
    format.setTopMargin(m_options.textInsets.height());
    format.setBottomMargin(m_options.textInsets.height());
    root->setFrameFormat(format);
}

void WritingTextView::applyLineSpacing()
{
    if (m_options.lineSpacing <= 0)
        return;
    const bool undo = m_edit->document()->isUndoRedoEnabled();
    m_edit->document()->setUndoRedoEnabled(false);
    QTextBlockFormat spacing;
    spacing.setLineHeight(m_options.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(m_edit->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    // New blocks typed later take the format of the block they split from.
    m_edit->document()->setUndoRedoEnabled(undo);
}

void WritingTextView::applyColors(const StudioPalette& studio)
{
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, studio.ink());
    palette.setColor(QPalette::Base, Qt::transparent);
    // While the find bar is open the selection is the current match, and it has to stand out from
    // the marks of the other matches; the selection tint of some themes is all but the mark's.
    palette.setColor(QPalette::Highlight,
                     m_findBar->isVisible() ? withOpacity(studio.accentStrong(), 0.45) : studio.selection());
    palette.setColor(QPalette::HighlightedText, studio.ink());
    m_edit->setPalette(palette);
    m_edit->setCaretColor(studio.icon());
    m_findBar->setMatchColor(withOpacity(studio.accentStrong(), 0.25));
}

void WritingTextView::setMonospaced(bool monospaced)
{
    m_options.monospaced = monospaced;
    applyFont();
}

void WritingTextView::setLineSpacing(double spacing)
{
    m_options.lineSpacing = spacing;
    m_replacing = true;
    applyLineSpacing();
    m_replacing = false;
}

void WritingTextView::setFocusRequest(int request)
{
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    if (m_edit->isVisible())
        m_edit->setFocus(Qt::OtherFocusReason);
}

void WritingTextView::setFindRequest(int request)
{
    if (request == m_findRequest)
        return;
    m_findRequest = request;
    // After the current update has finished.
    QTimer::singleShot(0, this, [this] { openFindBar(); });
}

void WritingTextView::openFindBar()
{
    if (m_edit->isVisible())
        m_edit->setFocus(Qt::OtherFocusReason);
    m_findBar->open();
}

qreal WritingTextView::contentHeightAt(qreal textWidth) const
{
    QTextDocument* document = m_edit->document();
    // The editor's own width: its layout is kept up to date line by line as the writer types.
    // Changing its width to measure another one would lay out the whole text twice, and restart
    // the editor's step-by-step layout of a long text, whose progress asks for a new measurement:
    // a loop that never settles.
    if (qFuzzyCompare(document->textWidth(), textWidth)) {
        const QScopedValueRollback<bool> measuring(m_measuring, true);
        return document->documentLayout()->documentSize().height();
    }
    const int key = qRound(textWidth * 64);
    if (const auto known = m_probeHeights.constFind(key); known != m_probeHeights.cend())
        return *known;
    if (!m_probe)
        m_probe.reset(document->clone());
    m_probe->setTextWidth(textWidth);
    const qreal height = m_probe->documentLayout()->documentSize().height();
    m_probeHeights.insert(key, height);
    return height;
}

std::optional<int> WritingTextView::measuredHeight(int width) const
{
    if (!isDocumentMode() || width <= 0 || width >= QWIDGETSIZE_MAX)
        return std::nullopt;
    // The root frame's margins hold the insets, so the lines get max(width − 2 × inset, 1).
    const qreal lines = std::max<qreal>(width - 2 * m_options.textInsets.width(), 1);
    const qreal total = contentHeightAt(lines + 2 * m_options.textInsets.width());
    const double content = total - 2 * m_options.textInsets.height();
    const double height = documentHeight(*m_options.documentMinimumHeight, m_options.textInsets.height(), content);
    const int bar = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    return int(height) + bar;
}

bool WritingTextView::hasHeightForWidth() const { return isDocumentMode(); }

int WritingTextView::heightForWidth(int width) const { return measuredHeight(width).value_or(-1); }

QSize WritingTextView::sizeHint() const
{
    if (!isDocumentMode())
        return m_edit->sizeHint();
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, measuredHeight(width).value_or(int(*m_options.documentMinimumHeight))};
}

QSize WritingTextView::minimumSizeHint() const
{
    if (!isDocumentMode())
        return m_edit->minimumSizeHint();
    return {0, int(*m_options.documentMinimumHeight)};
}

void WritingTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void WritingTextView::placeChildren()
{
    const int bar = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    m_findBar->setGeometry(0, 0, width(), bar);
    m_edit->setGeometry(0, bar, width(), std::max(0, height() - bar));
}

bool WritingTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_findBar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        placeChildren();
        updateGeometry();
        applyColors(studioPaletteOf(this));
    }
    if (watched == m_edit) {
        // The editor inside takes the keyboard, so it is what a screen reader names: it speaks the
        // name given to this view.
        if (event->type() == QEvent::Show && !accessibleName().isEmpty()) {
            m_edit->setAccessibleName(accessibleName());
            m_edit->setAccessibleDescription(accessibleDescription());
        }
        if (event->type() == QEvent::FocusOut && !m_findBar->isAncestorOf(QApplication::focusWidget()))
            Q_EMIT focusLost();
        if (event->type() == QEvent::Resize && isDocumentMode())
            updateGeometry();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Find)) {
                openFindBar();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere
