#pragma once
// The program's pages: every feature registers its own in one registry, built once on first use.

#include "pages/PageRegistry.h"

namespace quillmere {

// Registers every feature's pages.
void registerPages(PageRegistry& registry);

// Hands the library's pages the editors' widgets they show (the in-place post editor, the post
// preview's X article panel): the editors sit above the library's pages. registerPages does it.
void wireLibraryEditors();

// Every page of the program, registered once on first use.
const PageRegistry& standardPages();

} // namespace quillmere
