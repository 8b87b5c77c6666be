#include "views/DraftFieldText.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"

#include <QLabel>

namespace quillmere::editors {

namespace {

QLabel* mutedText(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    StudioPaletteFollower::follow(label, [label](const StudioPalette& palette) { setStudioTextColor(label, palette.muted()); });
    return label;
}

} // namespace

QLabel* draftPrompt(const QString& text) { return mutedText(text, QuillmereTypography::interfaceFont(13)); }

QLabel* draftFieldLabel(const QString& text)
{
    QLabel* label = mutedText(text, QuillmereTypography::interfaceFont(12, QFont::DemiBold));
    label->setAccessibleName(QString());
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

} // namespace quillmere::editors
