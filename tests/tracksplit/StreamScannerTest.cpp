#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "tracksplit/StreamScanner.h"

namespace {

// Scans a heap copy of exactly the given bytes, so that the sanitizers catch
// a read past the end.
BoundaryList Scan(const std::string& bytes) {
  const auto buffer = std::make_unique<std::byte[]>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    buffer[i] = static_cast<std::byte>(bytes[i]);
  }
  return FindStreamOffsets(buffer.get(), static_cast<std::uint32_t>(bytes.size()));
}

// The plain definition: every position, four bytes compared.
BoundaryList ReferenceScan(const std::string& bytes) {
  BoundaryList boundaries;
  for (std::size_t p = 0; p + 4 <= bytes.size(); ++p) {
    if (bytes.compare(p, 4, "KOVS") == 0) {
      boundaries.push_back(static_cast<std::uint32_t>(p));
    }
  }
  boundaries.push_back(static_cast<std::uint32_t>(bytes.size()));
  return boundaries;
}

TEST(FindStreamOffsets, EdgeCases) {
  const struct {
    const char* name;
    std::string bytes;
    BoundaryList expected;
  } cases[] = {
      {"empty", "", {0}},
      {"one byte", "K", {1}},
      {"three bytes of the marker", "KOV", {3}},
      {"no marker", "header and data without it", {26}},
      {"marker only", "KOVS", {0, 4}},
      {"marker at 0", "KOVSabcdef", {0, 10}},
      {"marker at size - 4", "header..KOVS", {8, 12}},
      {"back to back", "KOVSKOVS", {0, 4, 8}},
      {"unaligned", "xKOVSyyKOVSz", {1, 7, 12}},
      {"partial marker at the end", "KOVSdataKOV", {0, 11}},
      {"lower case", "kovsKovsKOVs", {12}},
      {"byte between letters", "KO VS K-OVS KOV_S", {17}},
      {"overlap attempt", "KOKOVSVS", {2, 8}},
      {"header then three streams",
       std::string(304, '\0') + "KOVS1" + "KOVS22" + "KOVS333",
       {304, 309, 315, 322}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scan(c.bytes), c.expected) << c.name;
  }
}

TEST(FindStreamOffsets, ZeroBytesAtTheStartOfTheMarkerWordDoNotMatch) {
  std::string bytes = "KOVS";
  bytes[0] = '\0';
  EXPECT_EQ(Scan(bytes), (BoundaryList{4}));
}

TEST(FindStreamOffsets, AgreesWithThePlainLoopOnRandomBuffersWithPlantedMarkers) {
  std::mt19937 random(20091205);
  // Bytes drawn from the marker's letters make near-misses common.
  const std::string alphabet = "KOVSkovs\0\xFF";
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = random() % 300;
    std::string bytes(size, '\0');
    for (char& b : bytes) {
      b = alphabet[random() % alphabet.size()];
    }
    const auto plant = [&](std::size_t at) {
      if (at + 4 <= bytes.size()) bytes.replace(at, 4, "KOVS");
    };
    if (size >= 4) {
      plant(0);
      plant(size - 4);
      plant(random() % size);
      const std::size_t pair = random() % size;
      plant(pair);
      plant(pair + 4);
    }
    if (size >= 3 && round % 3 == 0) {
      const std::size_t tail = 1 + random() % 3;
      bytes.replace(size - tail, tail, std::string("KOV").substr(0, tail));
    }
    ASSERT_EQ(Scan(bytes), ReferenceScan(bytes)) << "round " << round << ", size " << size;
  }
}

}  // namespace
