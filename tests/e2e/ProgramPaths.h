/*
 * Gives tests and main the same changeable list of program paths.
 */
#pragma once

#include <filesystem>
#include <vector>

std::vector<std::filesystem::path>& ProgramPaths();
