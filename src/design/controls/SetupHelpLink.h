#pragma once
// A link to one topic of the help page, with the question-mark symbol.

#include "design/controls/StudioExternalLink.h"

namespace quillmere {

class SetupHelpLink final : public StudioExternalLink {
    Q_OBJECT
public:
    SetupHelpLink(const QString& title, const QString& topic, const QString& description, QWidget* parent = nullptr);
};

} // namespace quillmere
