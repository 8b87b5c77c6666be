#pragma once
// Rules every place that handles a content plan shares: size, validity, plan files, the export
// name, recognising a request for a plan and the starter text.

#include "model/ContentPlanError.h"

#include <QByteArray>
#include <QString>

namespace quillmere {

namespace ContentPlan {

// The most a plan may hold, in UTF-16 code units.
inline constexpr qsizetype limit = 100000;
// Plan files larger than this are refused before they are decoded.
inline constexpr qsizetype fileByteLimit = 400000;

// Throws ContentPlanError::invalid for a plan over the limit or holding U+0000.
void validate(const QString& markdown);
// The text of a plan file, exactly as decoded; throws ContentPlanError::invalid.
QString decode(const QByteArray& data);
// The name a plan is exported under, from the item's content reference ("PRO-001-plan.md").
QString filename(const QString& reference);
// Whether a request asks for a plan ("... with a plan", "add plan").
bool requested(const QString& text);
// The text a new plan starts from.
QString starter(const QString& title);

} // namespace ContentPlan

} // namespace quillmere
