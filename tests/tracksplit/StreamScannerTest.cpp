#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "tracksplit/StreamScanner.h"

namespace {

struct SearchPath {
  const char* name;
  BoundaryList (*find)(const std::byte*, std::uint32_t);
  bool (*available)();
};

// Test names and failures name the search, not its bytes.
void PrintTo(const SearchPath& path, std::ostream* out) { *out << path.name; }

bool Always() { return true; }

const SearchPath kSearchPaths[] = {
    {"chosen", FindStreamOffsets, Always},
    {"plain", FindStreamOffsetsPlain, Always},
    {"sse2", FindStreamOffsetsSse2, ProcessorHasSse2},
    {"avx2", FindStreamOffsetsAvx2, ProcessorHasAvx2},
};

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

// "KSKS...": "K" with "S" three bytes on at every other position, so every
// block the vector searches look at has candidates that are not markers.
std::string NearMisses(std::size_t size) {
  std::string bytes(size, 'S');
  for (std::size_t i = 0; i < size; i += 2) bytes[i] = 'K';
  return bytes;
}

class StreamScannerTest : public ::testing::TestWithParam<SearchPath> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << "the processor lacks " << GetParam().name;
    }
  }

  // Scans a heap copy of exactly the given bytes, so that the sanitizers catch
  // a read past the end.
  BoundaryList Scan(const std::string& bytes) const {
    const auto buffer = std::make_unique<std::byte[]>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      buffer[i] = static_cast<std::byte>(bytes[i]);
    }
    return GetParam().find(buffer.get(), static_cast<std::uint32_t>(bytes.size()));
  }
};

TEST_P(StreamScannerTest, EdgeCases) {
  std::string dense;
  BoundaryList denseOffsets;
  for (std::uint32_t i = 0; i < 40; ++i) {
    dense += "KOVS";
    denseOffsets.push_back(4 * i);
  }
  dense += "KOV";
  denseOffsets.push_back(163);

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
      {"zero byte in place of K", std::string("\0OVS", 4), {4}},
      {"header then three streams",
       std::string(304, '\0') + "KOVS1" + "KOVS22" + "KOVS333",
       {304, 309, 315, 322}},
      {"forty markers back to back", dense, denseOffsets},
      {"first and last letter only, everywhere", NearMisses(200), {200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scan(c.bytes), c.expected) << c.name;
  }
}

// Sizes around every vector width and block length, a marker at every
// position: across block boundaries, in the last block, in the tail that no
// whole block covers. Alone, and followed at once by a second one.
TEST_P(StreamScannerTest, FindsAMarkerAtEveryPositionOfEverySize) {
  for (std::size_t size = 0; size <= 150; ++size) {
    for (std::size_t p = 0; p + 4 <= size; ++p) {
      std::string bytes = NearMisses(size);
      bytes.replace(p, 4, "KOVS");
      const auto at = static_cast<std::uint32_t>(p);
      const auto end = static_cast<std::uint32_t>(size);
      ASSERT_EQ(Scan(bytes), (BoundaryList{at, end})) << "size " << size << ", marker at " << p;
      if (p + 8 <= size) {
        bytes.replace(p + 4, 4, "KOVS");
        ASSERT_EQ(Scan(bytes), (BoundaryList{at, at + 4, end}))
            << "size " << size << ", markers at " << p << " and " << p + 4;
      }
    }
  }
}

TEST_P(StreamScannerTest, AgreesWithThePlainLoopOnRandomBuffersWithPlantedMarkers) {
  std::mt19937 random(20091205);
  // Bytes drawn from the marker's letters make near-misses common.
  const std::string alphabet = std::string("KOVSkovs\0\xFF", 10);
  for (int round = 0; round < 400; ++round) {
    // Now and then a buffer of many blocks.
    const std::size_t size = round % 50 == 0 ? 100000 + random() % 1000 : random() % 600;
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
      for (int i = 0; i < 3; ++i) plant(random() % size);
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

INSTANTIATE_TEST_SUITE_P(Searches, StreamScannerTest, ::testing::ValuesIn(kSearchPaths),
                         [](const auto& search) { return std::string(search.param.name); });

}  // namespace
