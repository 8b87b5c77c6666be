#pragma once
// The program's pages: every feature registers its own in one registry, built once on first use.

#include "pages/PageRegistry.h"

namespace quillmere {

// Registers every feature's pages.
void registerPages(PageRegistry& registry);

// Every page of the program, registered once on first use.
const PageRegistry& standardPages();

} // namespace quillmere
