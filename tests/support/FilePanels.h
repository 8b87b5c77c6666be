#pragma once
// Answers the program's file and folder panels as a writer does: once the panel is up, it goes to
// the folder of the wanted path, types the name into the panel's name field and presses Return.

#include "support/PersonInput.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::test {

// Answers the next modal file panel that `which` accepts with `path`; `shown` is called with the
// panel first, with its name field filled in (for its picture or a look at the name it proposed).
// A panel that does not take the path is closed after ten seconds and the test fails. The watch
// lives with `owner`.
inline void answerFilePanel(QObject* owner, const std::function<bool(QFileDialog*)>& which, const QString& path,
                            const std::function<void(QFileDialog*)>& shown = {})
{
    auto* watch = new QTimer(owner);
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, owner, [watch, which, path, shown] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible() || !which(panel))
            return;
        watch->stop();
        watch->deleteLater();
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        if (shown)
            shown(panel);
        panel->setDirectory(QFileInfo(path).absolutePath());
        ASSERT_TRUE(clickOn(name));
        ASSERT_TRUE(pressKey(name, Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(typeText(name, QFileInfo(path).fileName()));
        // The completion list that typing may open would take the Return for itself.
        if (name->completer() && name->completer()->popup()->isVisible())
            name->completer()->popup()->hide();
        ASSERT_TRUE(pressKey(name, Qt::Key_Return));
        QTimer::singleShot(10000, panel, [panel] {
            if (panel->isVisible()) {
                ADD_FAILURE() << "the file panel did not take the path";
                panel->reject();
            }
        });
    });
    watch->start();
}

} // namespace quillmere::test
