/*
 * Two thin wrappers over studioMutedLabel that differ in size, weight and accessibility, and a
 * placeholder picked by label text.
 */
#include "views/DraftFieldText.h"

#include "design/controls/StudioLabels.h"
#include "design/theme/QuillmereTypography.h"

#include <QLabel>

namespace quillmere::editors {

QLabel* draftPrompt(const QString& text) { return studioMutedLabel(text, QuillmereTypography::interfaceFont(13)); }

QLabel* draftFieldLabel(const QString& text)
{
    QLabel* label = studioMutedLabel(text, QuillmereTypography::interfaceFont(12, QFont::DemiBold));
    label->setAccessibleName(QString());
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QString bodyPlaceholder(const QString& label)
{
    // The match is exact and case-sensitive: "markdown" gets the general prompt.
    return label == QLatin1String("Markdown") ? QStringLiteral("Write in Markdown…") : QStringLiteral("Write your post…");
}

} // namespace quillmere::editors
