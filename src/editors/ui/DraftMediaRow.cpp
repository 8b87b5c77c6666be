/*
 * Builds a whole attachment row in the constructor from a copy of its Inputs, with no way to give
 * it new ones later: changed data means a new row. DraftMediaSection compares inputs() with fresh
 * values to decide whether the present row can stay. Kind, path and cover fields settle the
 * preview, the status line and the menu, and a click leaves here only as a signal, so the draft
 * itself is not touched.
 */
#include "editors/ui/DraftMediaRow.h"

#include "design/controls/StudioMoreMenu.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "views/DraftMediaThumbnail.h"
#include "views/PostPreviewParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

// Only the first letter changes, so "image" becomes "Image"; an empty word stays empty.
QString capitalized(const QString& word) { return word.left(1).toUpper() + word.mid(1); }

} // namespace

DraftMediaRow::DraftMediaRow(const Inputs& inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(inputs)
{
    const QString kindName = rawValue(inputs.kind);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Without a path no thumbnail is made and m_thumbnail stays null, so callers of thumbnail()
    // have to check it.
    if (inputs.path) {
        m_thumbnail = new DraftMediaThumbnail(inputs.kind, this);
        m_thumbnail->setMedia(*inputs.path, inputs.customImage);
        m_thumbnail->setAccessibleName(QStringLiteral("Preview ") + kindName);
        m_thumbnail->setToolTip(QStringLiteral("Preview ") + kindName);
        connect(m_thumbnail, &QAbstractButton::clicked, this, &DraftMediaRow::previewRequested);
        layout->addWidget(m_thumbnail);
    } else {
        auto* box = new StudioSurface(8, this);
        box->setFixedSize(106, 66);
        auto* symbol = new QLabel(box);
        symbol->setAlignment(Qt::AlignCenter);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(symbol);
        const QString name = inputs.kind == DraftMediaKind::image ? QStringLiteral("photo") : QStringLiteral("video");
        // The colour is part of the pixmap, so the symbol has to be drawn anew from the palette
        // that arrives here.
        StudioPaletteFollower::follow(symbol, [symbol, name](const StudioPalette& palette) {
            symbol->setPixmap(StudioIcons::pixmap(name, palette.muted(), 22));
        });
        layout->addWidget(box);
    }

    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    QFont titleFont = font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::Medium);
    QLabel* title = library::plainLabel(inputs.title, titleFont, this);
    title->setToolTip(inputs.title);
    // Cut in the middle at 320 pixels, which keeps the start of a long file name and its extension
    // readable; the tooltip holds it whole.
    title->setText(QFontMetrics(titleFont).elidedText(inputs.title, Qt::ElideMiddle, 320));
    text->addWidget(title);
    QFont statusFont = font();
    statusFont.setPointSize(12);
    if (!inputs.details.isEmpty()) {
        m_details = library::mutedLabel(inputs.details, studioTextFont(StudioTextStyle::footnote), this);
        m_details->setAccessibleName(QStringLiteral("Video details"));
        text->addWidget(m_details);
    }
    // A missing file wins over previewOnly: with both, the row says just "File unavailable". With
    // neither, m_status stays null and no line is added.
    if (!inputs.path) {
        m_status = library::mutedLabel(QStringLiteral("File unavailable"), statusFont, this);
    } else if (inputs.previewOnly) {
        // Said on the row, not only in a tip a keyboard never reaches: the file stays attached
        // but does not go out with this post format.
        const QString why = QStringLiteral("The selected post format won’t publish this ") + kindName + QLatin1Char('.');
        m_status = library::mutedLabel(QStringLiteral("Preview only. ") + why, statusFont, this);
        m_status->setWordWrap(true);
        m_status->setToolTip(why);
    }
    if (m_status)
        text->addWidget(m_status);
    layout->addLayout(text, 1);

    m_more = new StudioMoreMenu(capitalized(kindName) + QStringLiteral(" actions"), 30, this);
    QMenu* menu = m_more->actions();
    if (inputs.kind == DraftMediaKind::image && inputs.path) {
        menu->addAction(QStringLiteral("Copy image"), this, &DraftMediaRow::copyImageRequested);
        menu->addAction(QStringLiteral("Save image…"), this, &DraftMediaRow::saveImageRequested);
        menu->addSeparator();
    }
    // Depends on the cover noun and not on the path, so a video whose file is missing still offers
    // its cover. With the noun "cover" and no custom image the item reads "Choose cover…"; with
    // one it reads "Replace cover…" and "Use video frame" joins it.
    if (inputs.kind == DraftMediaKind::video && inputs.coverNoun) {
        const QString verb = inputs.customImage ? QStringLiteral("Replace") : QStringLiteral("Choose");
        menu->addAction(StudioIcons::icon(QStringLiteral("photo"), palette().color(QPalette::WindowText)),
                        verb + QLatin1Char(' ') + *inputs.coverNoun + QChar(0x2026), this, &DraftMediaRow::coverRequested);
        if (inputs.customImage)
            menu->addAction(QStringLiteral("Use video frame"), this, &DraftMediaRow::videoFrameRequested);
        menu->addSeparator();
    }
    // Added for both kinds and without a file too, so an attachment whose file is gone can still
    // be taken off the draft.
    menu->addAction(StudioIcons::icon(QStringLiteral("trash"), QColor(0xB4, 0x40, 0x36)), QStringLiteral("Remove ") + kindName,
                    this, &DraftMediaRow::removeRequested);
    layout->addWidget(m_more);
}

QMenu* DraftMediaRow::actions() const { return m_more->actions(); }

QAbstractButton* DraftMediaRow::moreButton() const { return m_more; }

} // namespace quillmere::editors
