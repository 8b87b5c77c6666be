#pragma once
// Taking a widget away from inside a click it is handling.

class QWidget;

namespace quillmere {

// Takes `widget` out of sight and out of its parent's layout now, and deletes it once control is
// back in the event loop. The click being handled may come from the widget itself, or from a
// button or menu inside it, and those must outlive their own signal.
void removeLater(QWidget* widget);

} // namespace quillmere
