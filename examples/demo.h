// Sections of the example program; each works in its own subdirectory of the demo
// directory, prints a few lines and answers 0 on success.
#pragma once

#include <string>

int demo_pages(const std::string& dir);
int demo_store(const std::string& dir);
int demo_rows(const std::string& dir);
