#include "StreamFit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "VorbisEncoder.h"

namespace {

// libvorbisenc's nominal bitrates at each tenth, the points its table has;
// between them it interpolates, as the encoder itself does.
class BitrateTable {
 public:
  BitrateTable(int channels, int rate) {
    for (int tenth = -1; tenth <= 10; ++tenth) {
      const auto bitrate = NominalBitrate(channels, rate, static_cast<float>(tenth) / 10.0f);
      points_.push_back(bitrate ? static_cast<double>(*bitrate) : 0.0);
    }
  }

  double BytesPerSecond(float quality) const {
    const double at = std::clamp((static_cast<double>(quality) + 0.1) * 10.0, 0.0, 11.0);
    const auto below = static_cast<std::size_t>(std::min(std::floor(at), 10.0));
    const double part = at - static_cast<double>(below);
    return (points_[below] + (points_[below + 1] - points_[below]) * part) / 8.0;
  }

 private:
  std::vector<double> points_;
};

}  // namespace

double TableBytesPerSecond(int channels, int rate, float quality) {
  // Each table costs a dozen encoder set-ups: made once per rate and channels.
  static std::mutex guard;
  static std::map<std::pair<int, int>, BitrateTable> tables;
  const std::lock_guard lock(guard);
  auto found = tables.find({channels, rate});
  if (found == tables.end()) {
    found = tables.emplace(std::pair{channels, rate}, BitrateTable(channels, rate)).first;
  }
  return found->second.BytesPerSecond(quality);
}

std::uint64_t ProjectedBytes(const FitTrial& trial) {
  if (trial.fits || trial.doneFraction >= 1.0) {
    return trial.bytes;
  }
  return static_cast<std::uint64_t>(static_cast<double>(trial.bytes) /
                                    std::max(trial.doneFraction, 1e-3));
}

FitResult FitQuality(const FitGoal& goal, const TrialRound& round) {
  FitResult result;
  const auto room = static_cast<double>(goal.room);
  // What the input really gives against the table's figure, learnt from the
  // trial nearest the room: dense music outgrows the table, silence falls
  // short of it.
  double ratio = 1.0;
  const auto modelled = [&](float quality) {
    return TableBytesPerSecond(goal.channels, goal.rate, quality) * goal.seconds * ratio;
  };
  // The highest quality the model says fits, on a grid of thousandths.
  const auto modelGuess = [&](double bytes) {
    float best = kLowestQuality;
    for (int step = -100; step <= 1000; ++step) {
      const float quality = static_cast<float>(step) / 1000.0f;
      if (modelled(quality) <= bytes) {
        best = quality;
      }
    }
    return best;
  };
  std::optional<FitTrial> low;   // the best that fits
  std::optional<FitTrial> high;  // the least that does not
  std::set<int> tried;
  const auto key = [](float quality) { return static_cast<int>(std::lround(quality * 1000.0f)); };
  const unsigned width = std::max(1u, goal.sideBySide);
  // A round that did not halve the bracket: the model is off here, so the
  // next one also tries the middle.
  float lastWidth = kHighestQuality - kLowestQuality;
  bool slow = false;

  for (int rounds = 0; rounds < 10; ++rounds) {
    if (low && (low->quality >= kHighestQuality ||
                (high && high->quality - low->quality <= kQualityStep + 1e-4f))) {
      break;
    }
    if (!low && high && high->quality <= kLowestQuality + 1e-4f) {
      break;
    }
    const float floor = low ? low->quality : kLowestQuality;
    const float ceiling = high ? high->quality : kHighestQuality;
    // Where the stream should meet the room: the corrected table, or within
    // a narrow bracket the line between its ends.
    float aim = modelGuess(room);
    if (low && high && ceiling - floor <= 0.1f) {
      const double lowBytes = static_cast<double>(low->bytes);
      const double highBytes = static_cast<double>(ProjectedBytes(*high));
      if (highBytes > lowBytes) {
        aim = floor +
              static_cast<float>(std::clamp((room - lowBytes) / (highBytes - lowBytes), 0.0, 1.0)) *
                  (ceiling - floor);
      }
    }
    if (low && high) {
      const float bracket = ceiling - floor;
      slow = bracket > lastWidth / 2;
      lastWidth = bracket;
    }
    std::vector<float> qualities;
    const auto add = [&](float quality) {
      quality =
          std::clamp(std::round(quality * 1000.0f) / 1000.0f, kLowestQuality, kHighestQuality);
      const bool inside = (!low || quality > low->quality) && (!high || quality < high->quality);
      if (inside && qualities.size() < width && !tried.contains(key(quality)) &&
          std::find(qualities.begin(), qualities.end(), quality) == qualities.end()) {
        qualities.push_back(quality);
      }
    };
    if (slow) {
      add((floor + ceiling) / 2);
    }
    // Across a tenth the size can jump: the highest that fits is then just
    // below it.
    if (low && high && ceiling - floor <= 0.1f) {
      for (int tenth = 0; tenth <= 10; ++tenth) {
        const float step = static_cast<float>(tenth) / 10.0f;
        if (step - 0.001f > floor + 1e-4f && step < ceiling - 1e-4f &&
            step - 0.001f < aim + 0.02f) {
          add(step - 0.001f);
        }
      }
    }
    if (width == 1) {
      // Just under the aim for a stream that fits; once it is near, the
      // step above the best that fits closes the bracket.
      if (low && aim - floor < kQualityStep) {
        add(std::min(floor + kQualityStep, ceiling - 0.001f));
      }
      add(aim - 0.002f);
      add(aim);
    } else if (!low && !high) {
      // Nothing known yet of how this input compares with the table: the
      // cores spread over sizes from 0.6 to 1.6 times the room's guess.
      for (unsigned i = 0; i < width; ++i) {
        const double part = static_cast<double>(i) / static_cast<double>(width - 1);
        add(modelGuess(room * 0.6 * std::pow(1.6 / 0.6, part)));
      }
    } else {
      // Then a step apart around the aim, the closest first.
      for (unsigned i = 0; i < 4 * width && qualities.size() < width; ++i) {
        const float offset = 0.008f * static_cast<float>((i + 1) / 2);
        add(aim + (i % 2 == 1 ? -offset : offset) - 0.002f);
      }
    }
    if (qualities.empty()) {
      add(!low ? kLowestQuality : (floor + ceiling) / 2);
    }
    if (qualities.empty()) {
      break;
    }
    const std::vector<FitTrial> trials = round(qualities);
    for (const FitTrial& trial : trials) {
      tried.insert(key(trial.quality));
      result.trials.push_back(trial);
      if (trial.failed) {
        result.failed = true;
        return result;
      }
      if (trial.fits && (!low || trial.quality > low->quality)) {
        low = trial;
        result.bestIndex = result.trials.size() - 1;
      }
      if (!trial.fits && (!high || trial.quality < high->quality)) {
        high = trial;
      }
    }
    // The trial whose size came nearest the room corrects the table.
    const FitTrial* nearest = nullptr;
    for (const FitTrial& trial : result.trials) {
      const double off = std::abs(static_cast<double>(ProjectedBytes(trial)) - room);
      if (nearest == nullptr ||
          off < std::abs(static_cast<double>(ProjectedBytes(*nearest)) - room)) {
        nearest = &trial;
      }
    }
    const double tableBytes = modelled(nearest->quality) / ratio;
    if (tableBytes > 0) {
      ratio = static_cast<double>(ProjectedBytes(*nearest)) / tableBytes;
    }
  }
  result.best = low;
  return result;
}
