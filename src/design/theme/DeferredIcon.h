#pragma once
// An icon whose images are made the first time it is drawn, measured or asked for its sizes, so that
// building a control, or a menu nobody opens, reads and renders nothing.

#include <QIcon>

#include <functional>

namespace quillmere {

// The icon `make` returns, made when first needed. `make` may hold only what outlives the icon or
// what it can tell is gone (QPointer).
QIcon deferredIcon(std::function<QIcon()> make);

} // namespace quillmere
