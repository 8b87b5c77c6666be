# Precompiled headers: most of a translation unit's time goes to parsing the same Qt, QCoro and
# standard headers again. Three shared sets, each built once and reused by every target of its
# kind, hold the headers most of that kind's files include anyway; a whole-module header such as
# <QtWidgets> would cost more to load than it saves. QtTest stays out: it reads each target's own
# QT_*_LIB and QT_TESTCASE_* definitions, so one precompiled copy would not fit every target.
# GCC refuses a precompiled header built with a definition the target lacks (and so does -Werror
# with -Winvalid-pch, which CMake adds), so each donor links only what every target using it links.
#   quillmere_pch_headless:  the layers and features below the views (QtCore only).
#   quillmere_pch_widgets:   the views, pages, window and bench programs (adds QtGui and QtWidgets).
#   quillmere_pch_tests:     the headless test programs (adds GoogleTest and the test helpers' Qt).
#   quillmere_pch_tests_gui: the test programs with a QApplication (both of the above).
# -DQUILLMERE_PCH=OFF builds without them, which shows a missing include.
option(QUILLMERE_PCH "Build with precompiled headers" ON)

set(QUILLMERE_PCH_HEADLESS
  <QByteArray> <QDateTime> <QHash> <QJsonArray> <QJsonObject> <QJsonValue> <QList> <QMap> <QObject>
  <QString> <QStringList> <QUuid> <QCoro/QCoroTask>
  <algorithm> <array> <atomic> <exception> <functional> <map> <memory> <optional> <string> <thread>
  <unordered_map> <unordered_set> <utility> <vector>)
set(QUILLMERE_PCH_WIDGETS ${QUILLMERE_PCH_HEADLESS}
  <QColor> <QFont> <QHBoxLayout> <QLabel> <QPainter> <QPainterPath> <QPushButton> <QVBoxLayout>
  <QWidget>)
set(QUILLMERE_PCH_TEST_HELPERS
  <QCoreApplication> <QDir> <QEventLoop> <QFile> <QTemporaryDir> <QTimer> <gtest/gtest.h>)
set(QUILLMERE_PCH_TESTS ${QUILLMERE_PCH_HEADLESS} ${QUILLMERE_PCH_TEST_HELPERS})
set(QUILLMERE_PCH_TESTS_GUI ${QUILLMERE_PCH_WIDGETS} ${QUILLMERE_PCH_TEST_HELPERS})

# The donor of one set: an object library whose only source is empty, linked like the targets
# that reuse it so that it is compiled with their flags.
function(quillmere_pch_donor name)
  if(NOT QUILLMERE_PCH)
    return()
  endif()
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers are built with this file.\n")
  add_library(${name} OBJECT ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# Lets each of the targets use the set that `donor` holds.
function(quillmere_reuse_pch donor)
  if(NOT QUILLMERE_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
