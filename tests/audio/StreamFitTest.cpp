/*
 * Runs the quality search against a computed size curve instead of real encodes. RunSearch hands
 * FitQuality a callback that answers each batch of qualities with made-up trials and counts the
 * batches. HighestFitting finds the true answer by brute force on the same curve, and the tests
 * compare the two for closeness and for the number of rounds used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "audio/StreamFit.h"

namespace {

// An input whose stream grows with quality as libvorbisenc's do: smoothly
// within a tenth, with a jump at some tenths, scaled by how dense it is.
struct SizeCurve {
  double density;
  double jump;  // extra bytes per second from each tenth on

  // The jump is added once for each tenth reached, counting from -0.1: quality -0.1 gives 0 steps,
  // 0.0 gives 1 and 0.45 gives (450 + 100) / 100 = 5. Rounding to thousandths first keeps a float
  // just under a tenth from losing its step.
  std::uint64_t Bytes(float quality, double seconds) const {
    const double perSecond =
        TableBytesPerSecond(2, 44100, quality) * density +
        jump * static_cast<double>((std::lround(quality * 1000.0f) + 100) / 100);
    return static_cast<std::uint64_t>(perSecond * seconds);
  }
};

struct Search {
  FitResult result;
  int rounds = 0;
};

Search RunSearch(const SizeCurve& curve, std::uint64_t room, unsigned sideBySide) {
  const double seconds = 180;
  Search search;
  search.result =
      FitQuality({room, seconds, 44100, 2, sideBySide}, [&](const std::vector<float>& qualities) {
        // Counts calls, not trials: up to sideBySide qualities tried together are meant to cost
        // one round.
        ++search.rounds;
        std::vector<FitTrial> trials;
        for (const float quality : qualities) {
          FitTrial trial;
          trial.quality = quality;
          const std::uint64_t bytes = curve.Bytes(quality, seconds);
          trial.fits = bytes <= room;
          // Stopped once over the room, as the real encodes are.
          trial.bytes = trial.fits ? bytes : room;
          // The share of the input encoded when the room ran out, taking the size as growing
          // evenly: a room of 600,000 against 800,000 bytes gives 0.75.
          trial.doneFraction =
              trial.fits ? 1.0 : static_cast<double>(room) / static_cast<double>(bytes);
          trials.push_back(trial);
        }
        return trials;
      });
  return search;
}

// The highest quality that fits, by a search of every thousandth.
float HighestFitting(const SizeCurve& curve, std::uint64_t room) {
  // Stays at -1, below the lowest quality tried, when nothing fits.
  float best = -1;
  for (int step = -100; step <= 1000; ++step) {
    const float quality = static_cast<float>(step) / 1000.0f;
    if (curve.Bytes(quality, 180) <= room) {
      best = quality;
    }
  }
  return best;
}

TEST(StreamFit, FindsTheHighestFittingQualityInFewRounds) {
  const SizeCurve curves[] = {{1.0, 0}, {0.3, 0}, {1.6, 0}, {1.0, 900}, {0.6, 2500}};
  const std::uint64_t rooms[] = {600'000, 1'500'000, 2'500'000, 4'000'000};
  for (const SizeCurve& curve : curves) {
    for (const std::uint64_t room : rooms) {
      const float highest = HighestFitting(curve, room);
      // Only the -1 for "nothing fits" is below -0.1f; a curve that fits at just the lowest
      // quality is still tested.
      if (highest < -0.1f) {
        continue;
      }
      for (const unsigned sideBySide : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << "density " << curve.density << ", jump " << curve.jump
                                        << ", room " << room << ", side by side " << sideBySide);
        const Search search = RunSearch(curve, room, sideBySide);
        ASSERT_TRUE(search.result.best);
        EXPECT_LE(curve.Bytes(search.result.best->quality, 180), room);
        // The search may end up to a hundredth below the true best; the extra 0.0001 absorbs float
        // rounding.
        EXPECT_GE(search.result.best->quality, highest - 0.0101f);
        EXPECT_LE(search.rounds, sideBySide == 1 ? 7 : 4);
      }
    }
  }
}

TEST(StreamFit, SaysWhenNothingFits) {
  // 50,000 bytes over 180 seconds is under 278 bytes per second, too little for this curve even at
  // the lowest quality.
  const Search search = RunSearch({1.0, 0}, 50'000, 4);
  EXPECT_FALSE(search.result.best);
  ASSERT_FALSE(search.result.trials.empty());
  bool triedLowest = false;
  for (const FitTrial& trial : search.result.trials) {
    // Giving up is justified only if the lowest quality itself was among the trials.
    triedLowest = triedLowest || trial.quality <= kLowestQuality;
  }
  EXPECT_TRUE(triedLowest);
}

TEST(StreamFit, StopsAtTheTopWhenEverythingFits) {
  const Search search = RunSearch({1.0, 0}, 100'000'000, 4);
  ASSERT_TRUE(search.result.best);
  EXPECT_FLOAT_EQ(search.result.best->quality, kHighestQuality);
  EXPECT_LE(search.rounds, 2);
}

}  // namespace
