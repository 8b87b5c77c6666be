#pragma once
// A control turned off while its own work runs loses the keyboard: Qt hands it to the next
// control, or to none when a whole section is turned off. Called as the work starts, this gives
// the keyboard back once the control is on again, unless the writer put it somewhere else
// meanwhile. A control without the keyboard is left alone.

class QWidget;

namespace quillmere {

void returnFocusWhenEnabled(QWidget& control);

} // namespace quillmere
