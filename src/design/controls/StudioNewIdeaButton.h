#pragma once
// The "New idea" button the idea pages share.

#include "design/controls/StudioButton.h"

namespace quillmere {

// The "New idea" button.
class StudioNewIdeaButton final : public StudioButton {
    Q_OBJECT
public:
    explicit StudioNewIdeaButton(QWidget* parent = nullptr);
};

} // namespace quillmere
