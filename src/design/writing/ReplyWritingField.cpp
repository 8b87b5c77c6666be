/*
 * Lays out a title line above a card that holds the text view, and passes text and edits between
 * that view and the field's owner. The text lives in the view alone; the field keeps no copy. The
 * find button reaches the view through a request number, and the view's edits go out again as the
 * field's own signal.
 */
#include "design/writing/ReplyWritingField.h"

#include "design/controls/StudioSymbolButton.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/WritingTextView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

ReplyWritingField::ReplyWritingField(const QString& title, const QString& identifier, QWidget* counter,
                                           QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_counter(counter)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(9);
    m_titleLabel = new QLabel(title, this);
    // Plain text shows a title containing markup literally, where the label's default would try to
    // detect rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(studioTextFont(StudioTextStyle::callout, QFont::DemiBold));
    titleLine->addWidget(m_titleLabel);
    titleLine->addStretch(1);
    // The counter may be null; the find button then stands alone after the stretch, and counter()
    // returns null.
    if (counter) {
        counter->setParent(this);
        titleLine->addWidget(counter);
    }
    // The title is lowercased to sit inside the phrase: "Reply" gives "Find in reply".
    const QString findLabel = QStringLiteral("Find in ") + title.toLower();
    m_find = new StudioSymbolButton(QStringLiteral("magnifyingglass"), findLabel, QSize(22, 22), 13, this);
    titleLine->addWidget(m_find);
    layout->addLayout(titleLine);

    auto* card = new StudioSurface(14, this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    // The card's layout has no margins; the space around the text comes from the view's own
    // insets, so the view covers the whole card.
    m_view = new WritingTextView({.documentMinimumHeight = minimumTextHeight,
                                     .textInsets = QSizeF(14, 10),
                                     .lineSpacing = 4,
                                     .monospaced = false},
                                    card);
    m_view->setObjectName(identifier);
    m_view->setAccessibleName(title);
    cardLayout->addWidget(m_view);
    layout->addWidget(card);

    StudioPaletteFollower::follow(m_titleLabel, [this](const StudioPalette& palette) {
        setStudioTextColor(m_titleLabel, palette.ink());
    });
    // The number goes up before it is passed, so the first click sends 1 and the next 2. Each
    // click thus differs from the last, even when nothing else has changed.
    connect(m_find, &QAbstractButton::clicked, this, [this] { m_view->setFindRequest(++m_findRequest); });
    connect(m_view, &WritingTextView::textEdited, this, &ReplyWritingField::textEdited);
}

QString ReplyWritingField::text() const { return m_view->text(); }

void ReplyWritingField::setText(const QString& text) { m_view->setText(text); }

} // namespace quillmere
