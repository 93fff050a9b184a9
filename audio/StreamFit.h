#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One encode tried at a quality: how large its Ogg data came out, or, for one
// stopped once it outgrew the room, how far it got.
struct FitTrial {
  float quality = 0;
  bool fits = false;
  // The whole stream's bytes when it fits; else what was written when it
  // stopped, at doneFraction of the input.
  std::uint64_t bytes = 0;
  double doneFraction = 1;
  // The encode failed for another reason (the input, a write): the search
  // stops.
  bool failed = false;
};

// Runs the encodes of one round side by side and gives their trials in the
// same order.
using TrialRound = std::function<std::vector<FitTrial>(const std::vector<float>& qualities)>;

struct FitGoal {
  std::uint64_t room = 0;  // the Ogg bytes the slot takes
  double seconds = 0;
  int rate = 0;
  int channels = 0;
  // Encodes per round: the free cores.
  unsigned sideBySide = 1;
};

struct FitResult {
  // The highest quality found to fit, and its trial's index.
  std::optional<FitTrial> best;
  std::optional<std::size_t> bestIndex;
  std::vector<FitTrial> trials;
  bool failed = false;
};

inline constexpr float kLowestQuality = -0.1f;
inline constexpr float kHighestQuality = 1.0f;
// The search stops once the highest fitting quality is known this closely.
inline constexpr float kQualityStep = 0.01f;

// The highest quality whose stream fits the room. The first guess comes from
// libvorbisenc's own quality-to-bitrate table and the duration; each round
// corrects the table by what the input really gave, then narrows the bracket
// between the best that fits and the least that does not. libvorbisenc's
// setting changes its tables at every tenth of quality, where the size can
// jump: a bracket across such a step also tries just below it.
FitResult FitQuality(const FitGoal& goal, const TrialRound& round);

// What a trial stopped early would have grown to by the end.
std::uint64_t ProjectedBytes(const FitTrial& trial);

// The Ogg bytes a second takes at a quality by libvorbisenc's own table.
double TableBytesPerSecond(int channels, int rate, float quality);
