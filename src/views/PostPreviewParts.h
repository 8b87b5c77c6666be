#pragma once
// Small pieces the library's record views share: labels that show outside text as plain text,
// the display label of a long document's type, the "Last updated" line and the clipboard copy.

#include "design/theme/StudioTextStyles.h"
#include "workspace/WorkspaceRecord.h"

#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace quillmere::library {

// A word-wrapped label that never reads its text as markup.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, StudioTextStyle style, QWidget* parent = nullptr);
// The same in the palette's muted colour.
QLabel* mutedLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
// The platform a record shows: "substack" for a newsletter, else its platform field.
QString shownPlatform(const WorkspaceRecord& record);
// "Newsletter", "YouTube script", "X article" or "LinkedIn article" for the long kinds,
// "Social post" otherwise.
QString draftTypeLabel(const WorkspaceRecord& record);
// "Last updated ", the abbreviated date and the time, none when updatedAt is no stored time.
// The shortened time leaves the seconds out; the post preview shows them.
enum class UpdatedTime { shortened, standard };
std::optional<QString> lastUpdatedText(const WorkspaceRecord& record, UpdatedTime time);
// Puts the text on the clipboard as plain text.
void copyPlainText(const QString& text);

} // namespace quillmere::library
