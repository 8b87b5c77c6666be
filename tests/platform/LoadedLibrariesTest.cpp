/*
 * Checks symbol lookup over an ordered list of shared libraries. A lookup gives an address or
 * null, while the failure text is state kept between lookups, so the tests read it again after
 * each step to see that it is set once and then stands.
 */
#include "platform/libraries/LoadedLibraries.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace quillmere;

TEST(LoadedLibraries, FindsEachSymbolInTheFirstLibraryThatHasItAndKeepsTheFirstFailure)
{
    // The C library and zlib, both loaded with this test already: the same library is handed back.
    LoadedLibraries libraries(QStringLiteral("the test's libraries"), {"libc.so.6", "libz.so.1"});
    EXPECT_TRUE(libraries.failure().isEmpty());
    // Equal addresses show that the lookup reached the very zlib this test is linked with, not a
    // second copy.
    EXPECT_EQ(libraries.symbol("zlibVersion"), reinterpret_cast<void*>(&zlibVersion)) << "found in the second";
    EXPECT_NE(libraries.symbol("strlen"), nullptr);
    EXPECT_TRUE(libraries.failure().isEmpty());

    EXPECT_EQ(libraries.symbol("quillmere_no_such_function"), nullptr);
    EXPECT_EQ(libraries.failure(), QStringLiteral("quillmere_no_such_function is missing from the test's libraries."));
    EXPECT_EQ(libraries.symbol("quillmere_nor_this_one"), nullptr);
    EXPECT_EQ(libraries.failure(), QStringLiteral("quillmere_no_such_function is missing from the test's libraries."))
        << "the first reason stays";
    EXPECT_NE(libraries.symbol("zlibVersion"), nullptr) << "a later symbol is still found";
}

TEST(LoadedLibraries, ALibraryThatCannotBeLoadedGivesTheSystemsReasonAndNoSymbols)
{
    LoadedLibraries libraries(QStringLiteral("the test's libraries"), {"libz.so.1", "libquillmere-absent.so.7"});
    EXPECT_TRUE(libraries.failure().contains(QStringLiteral("libquillmere-absent.so.7"))) << libraries.failure().toStdString();
    const QString reason = libraries.failure();
    // zlib comes first in the list and can be loaded, so this null comes from the other library's
    // failure.
    EXPECT_EQ(libraries.symbol("zlibVersion"), nullptr) << "not even from the library that did load";
    EXPECT_EQ(libraries.failure(), reason);
}
