#pragma once
// Presses Alt and a letter in a shown window once it is in front, and waits long enough for a
// button whose mnemonic matched to have been pressed.

#include "support/PersonInput.h"

#include <QTest>
#include <QWidget>

namespace quillmere::test {

inline ::testing::AssertionResult pressAlt(QWidget& window, Qt::Key key)
{
    window.show();
    if (::testing::AssertionResult pressed = pressKey(&window, key, Qt::AltModifier); !pressed)
        return pressed;
    // A mnemonic presses its button from a timer after a short animation; only waiting past it
    // shows that none did.
    QTest::qWait(250);
    return ::testing::AssertionSuccess();
}

} // namespace quillmere::test
