#pragma once
// Presses Alt and a letter in a shown, active window, and waits long enough for a button whose
// mnemonic matched to have been pressed.

#include <QTest>
#include <QWidget>

namespace quillmere::test {

inline bool pressAlt(QWidget& window, Qt::Key key)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    QTest::keyClick(&window, key, Qt::AltModifier);
    QTest::qWait(250); // a mnemonic presses its button after a short animation
    return true;
}

} // namespace quillmere::test
