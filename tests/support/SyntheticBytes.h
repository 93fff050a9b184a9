#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempFolder.h"

// Bytes made up at test time, for containers other than the reference.

// Bytes that differ from their neighbours, so a range put back in the wrong
// place shows; another seed gives other bytes.
Bytes Pattern(std::size_t size, std::uint32_t seed);

// "KOVS", then the fill letter up to the size.
Bytes Stream(std::size_t size, char fill);

// A container of another version: a header of 'h' bytes, then one stream per
// size, each "KOVS" and letters from 'a' to 'p', which make no other marker.
Bytes ContainerOf(std::size_t header, const std::vector<std::size_t>& streams, unsigned seed);

// 20 header bytes, then streams of 100, 200 and 300 bytes, as kSmallList
// says.
Bytes SmallContainer();
extern const std::string kSmallList;

// Every file under the folder with its bytes, by path relative to it.
using Snapshot = std::map<std::string, Bytes>;
Snapshot Files(const std::filesystem::path& folder);
