/*
 * Encodes an audio file into a masked KOVS stream that fits the slot of the track it replaces.
 * EncodeTrack probes the input, settles rate, channels and loop start, then runs encodes at one or
 * more qualities, each writing its own partial file through a CandidateStream. An encode is cut
 * short once its data outgrows the slot. The best one that fits gets its header and padding, is
 * read back and decoded as a check, and only then is kept under the output's name. Threads of one
 * round share the opened input but write to separate runs.
 */
#include "StreamEncode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "OpenedFile.h"
#include "PartialOutput.h"
#include "SameFile.h"
#include "StreamFacts.h"
#include "TextFormat.h"
#include "audio/AudioEncode.h"
#include "audio/StreamFit.h"
#include "audio/VorbisInput.h"
#include "common/SystemError.h"

namespace {

// Both the fill at which Put writes its buffer out and the largest block of zeros Complete writes
// at once.
constexpr std::size_t kWriteBuffer = 256 * 1024;

// One candidate stream in its own partial file: a zeroed header, then the
// Ogg data masked as it arrives; it stops once the data outgrows the room.
class CandidateStream {
 public:
  // The index goes into the partial name, as in "out.kvs.2.partial", so candidates encoded at the
  // same time do not write into each other's file.
  CandidateStream(FileSystem& fileSystem, const std::wstring& output, std::size_t index,
                  std::uint64_t room)
      : out_(fileSystem, output, output + L"." + std::to_wstring(index) + L".partial"),
        room_(room) {}

  bool Create() {
    failure_ = out_.Create();
    // Holds the header's place, since the size of the Ogg data is known only once the encode has
    // ended.
    const std::array<std::byte, kKovsHeaderSize> zeros{};
    if (!failure_) {
      failure_ = out_.Write(zeros.data(), zeros.size());
    }
    return !failure_;
  }

  // Returning false tells the encoder to stop. Bytes that would pass the room are neither stored
  // nor counted: with a room of 1,000 and 900 taken, 100 more are accepted and 101 refused,
  // leaving OggBytes at 900. overRoom_ is set only when no write has failed, which lets
  // RunCandidate tell a stream too large from an error.
  bool Put(std::span<const std::byte> bytes) {
    if (failure_ || oggBytes_ + bytes.size() > room_) {
      overRoom_ = !failure_;
      return false;
    }
    const std::size_t at = buffer_.size();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // The mask is given the piece's offset within the Ogg data, so oggBytes_ may only be advanced
    // afterwards.
    ApplyKovsMask(std::span(buffer_.data() + at, bytes.size()), oggBytes_);
    oggBytes_ += bytes.size();
    return buffer_.size() < kWriteBuffer || Drain();
  }

  // The buffer is emptied even after a failed write; failure_ stays set, and makes later calls of
  // Put and Drain return false.
  bool Drain() {
    if (!failure_ && !buffer_.empty()) {
      failure_ = out_.Write(buffer_.data(), buffer_.size());
    }
    buffer_.clear();
    return !failure_;
  }

  // The header with the size and loop start, the zeros up to the slot's
  // size, the flush.
  bool Complete(KovsHeader header, std::uint64_t padTo) {
    if (!Drain()) {
      return false;
    }
    header.oggSize = static_cast<std::uint32_t>(oggBytes_);
    const auto bytes = KovsHeaderBytes(header);
    // Overwrites the zeros Create put at the start, now that the size is known.
    failure_ = out_.WriteAt(0, bytes.data(), bytes.size());
    // Positioned from here on: where a positioned write leaves the file
    // position is the platform's affair (Windows moves it).
    std::uint64_t at = kKovsHeaderSize + oggBytes_;
    // With padTo at 0 this is empty and the loop below does not run. With 700,000 bytes written
    // and padTo at 1,000,000, 300,000 are left: one block of 262,144 zeros, then 37,856.
    const std::vector<std::byte> zeros(static_cast<std::size_t>(
        std::min<std::uint64_t>(kWriteBuffer, padTo > at ? padTo - at : 0)));
    while (!failure_ && at < padTo) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), padTo - at));
      failure_ = out_.WriteAt(at, zeros.data(), piece);
      at += piece;
    }
    if (!failure_) {
      failure_ = out_.Finish();
    }
    return !failure_;
  }

  PartialOutput& Output() { return out_; }
  std::uint64_t OggBytes() const { return oggBytes_; }
  bool OverRoom() const { return overRoom_; }
  const std::optional<SystemCallFailure>& Failure() const { return failure_; }

 private:
  PartialOutput out_;
  std::uint64_t room_;
  std::uint64_t oggBytes_ = 0;
  bool overRoom_ = false;
  std::vector<std::byte> buffer_;
  std::optional<SystemCallFailure> failure_;
};

// What a candidate's encode gave, beside its file.
struct CandidateRun {
  // Held by pointer, so the stream stays at its address when the vector of runs grows.
  std::unique_ptr<CandidateStream> stream;
  EncodeOutcome outcome;
  FitTrial trial;
};

// Encodes the input once at one quality and sorts the result into three: it fits, it failed, or
// neither, which means it was cut off for size. It may run on a thread of its own, so it writes to
// nothing but its own run and reads the shared input through its own window.
void RunCandidate(FileSystem& fileSystem, const OpenedFile& input, const EncodeSetting& setting,
                  std::int64_t inputFrames, CandidateRun& run) {
  run.trial.quality = setting.quality;
  if (!run.stream->Create()) {
    run.trial.failed = true;
    return;
  }
  FileWindow window(fileSystem, input.Handle(), input.Path(), 0, input.Size(), false);
  CandidateStream& stream = *run.stream;
  run.outcome = EncodeAudio(window, setting,
                            [&](std::span<const std::byte> bytes) { return stream.Put(bytes); });
  // A failed read fails the trial whatever the encoder reported.
  if (window.Failure()) {
    run.trial.failed = true;
    return;
  }
  run.trial.bytes = stream.OggBytes();
  // The encoder was stopped by Put; if the room was not the reason, a write failed.
  if (run.outcome.problem || (run.outcome.stopped && !stream.OverRoom())) {
    run.trial.failed = true;
    return;
  }
  // The last bytes may still be in the buffer, so a trial fits only once they are written; if that
  // write fails, the trial has failed instead.
  run.trial.fits = !run.outcome.stopped && stream.Drain();
  run.trial.failed = !run.outcome.stopped && !run.trial.fits;
  // How much of the input the bytes so far stand for: cut off after 600,000 of 2,400,000 frames
  // gives 0.25. The lower bound of 1 avoids dividing by zero.
  run.trial.doneFraction = run.trial.fits
                               ? 1.0
                               : static_cast<double>(run.outcome.inputFrames) /
                                     static_cast<double>(std::max<std::int64_t>(inputFrames, 1));
}

// What is wrong with the stream just written, or nothing: it must begin with
// the marker and hold it nowhere else (split would cut there), and decode to
// the samples asked for.
std::optional<std::wstring> CheckWritten(FileSystem& fileSystem, const std::wstring& path,
                                         std::uint64_t oggBytes, const EncodeSetting& setting,
                                         std::int64_t frames) {
  // Opened afresh from its path, so the check reads what the file holds rather than what was meant
  // to be written.
  OpenedFile written(fileSystem);
  if (const SystemCallResult opened = written.Open(path, AccessProfile::ReadStreamFile);
      opened.Failed()) {
    return L"it could not be opened again to be checked";
  }
  FileWindow whole(fileSystem, written.Handle(), path, 0, written.Size(), false);
  // Room for 1 MiB and the three bytes carried over from the piece before, so a four-byte marker
  // lying across two pieces is still found.
  std::vector<std::byte> piece(1024 * 1024 + 3);
  std::uint64_t at = 0;
  std::size_t carried = 0;
  for (;;) {
    const std::size_t got = whole.Read(piece.data() + carried, piece.size() - carried);
    if (got == 0) {
      break;
    }
    const std::span<const std::byte> bytes(piece.data(), carried + got);
    // File offset of the first byte in the buffer. The first read may fill 1,048,579 bytes; three
    // are carried, so the next piece starts at 1,048,576. Three bytes cannot hold a whole marker,
    // so none is met twice.
    const std::uint64_t start = at - carried;
    for (auto found = FindKovsMarker(bytes, 0); found; found = FindKovsMarker(bytes, *found + 1)) {
      // The marker at offset 0 is the stream's own.
      if (start + *found == 0) {
        continue;
      }
      return L"it holds \"KOVS\" again at offset " + std::to_wstring(start + *found) +
             L": split would cut it there";
    }
    if (start == 0 && (bytes.size() < 4 || !FindKovsMarker(bytes.first(4), 0))) {
      return L"it does not begin with \"KOVS\"";
    }
    at += got;
    carried = std::min<std::size_t>(3, bytes.size());
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(carried), bytes.end(), piece.begin());
  }
  // A read of nothing ends the loop at the end of the file and on an error alike; only the window
  // tells which.
  if (whole.Failure()) {
    return L"it could not be read again to be checked";
  }
  // Starts after the header and ends with the Ogg data, leaving the padding out. The last argument
  // differs from the other windows because these bytes are masked.
  FileWindow ogg(fileSystem, written.Handle(), path, kKovsHeaderSize, oggBytes, true);
  std::int64_t samples = 0;
  VorbisStreamInfo info;
  if (auto problem = CountDecodedSamples(ogg, samples, info)) {
    return L"it does not decode again (" + *problem + L")";
  }
  if (samples != frames || info.rate != setting.rate || info.channels != setting.channels) {
    return L"it decodes to " + GroupedNumber(static_cast<std::uint64_t>(samples)) +
           L" samples instead of " + GroupedNumber(static_cast<std::uint64_t>(frames));
  }
  return std::nullopt;
}

// Passes whole milliseconds, counted at 1,000 a second: 2.5 becomes 2,500, and any finer part is
// dropped.
std::wstring Seconds(double seconds) {
  return Duration(static_cast<std::int64_t>(seconds * 1000.0), 1000);
}

}  // namespace

// What goes wrong is returned in one of three fields: failure for a system call, usageProblem for
// a loop start that cannot be used, problem for the rest. written is set only after the file has
// been kept.
EncodedTrack EncodeTrack(FileSystem& fileSystem, const EncodeRequest& request) {
  EncodedTrack track;
  track.input = request.input;
  track.file = request.output;
  track.slot = request.track.slot;
  track.replaced = request.track.name;
  track.slotSize = request.track.slotSize;

  OpenedFile input(fileSystem);
  if (const SystemCallResult opened = input.Open(request.input, AccessProfile::ReadStreamFile);
      opened.Failed()) {
    track.failure = SystemCallFailure{kFileOpenError, request.input, opened.ErrorCode()};
    return track;
  }
  if (SameFileAs(fileSystem, input, request.output)) {
    track.problem = L"it is " + request.output + L" itself: give another output";
    return track;
  }
  InputAudio audio;
  {
    FileWindow window(fileSystem, input.Handle(), input.Path(), 0, input.Size(), false);
    if (auto problem = ProbeInput(window, audio)) {
      // A read error can surface as a problem with the format, so the window is asked first and
      // its failure is reported instead.
      if (window.Failure()) {
        track.failure = window.Failure();
      } else {
        track.problem = *problem;
      }
      return track;
    }
  }
  if (audio.channels > 2) {
    track.problem = L"it has " + std::to_wstring(audio.channels) +
                    L" channels: only mono and stereo are read; mix it down to stereo first";
    return track;
  }
  EncodeSetting setting;
  setting.rate = request.rate.value_or(request.track.rate);
  setting.channels = request.channels.value_or(request.track.channels);
  setting.serial = request.track.slot.value_or(1);
  if (request.rate && *request.rate != request.track.rate) {
    track.warnings.push_back(L"--rate " + std::to_wstring(*request.rate) +
                             L": the track replaced is " +
                             GroupedNumber(static_cast<std::uint64_t>(request.track.rate)) +
                             L" Hz; whether the game plays another rate is not known");
  }
  if (request.channels && *request.channels != request.track.channels) {
    track.warnings.push_back(
        L"--channels " + std::to_wstring(*request.channels) + L": the track replaced has " +
        Counted(static_cast<std::uint64_t>(request.track.channels), L"channel", L"channels") +
        L"; whether the game plays another count is not known");
  }
  // The loop start in the input's samples, then at the output's rate.
  std::optional<std::int64_t> loopInput = audio.loopStart;
  // A loop start in the request replaces the input's own. Seconds are rounded to the nearest
  // sample: 1.5 at 44,100 Hz is sample 66,150.
  if (request.loopStart) {
    loopInput =
        request.loopStart->seconds
            ? static_cast<std::int64_t>(std::llround(*request.loopStart->seconds * audio.rate))
            : request.loopStart->samples;
    if (*loopInput >= audio.frames) {
      track.usageProblem = L"--loop-start " + request.loopStart->text + L" is at sample " +
                           GroupedNumber(static_cast<std::uint64_t>(*loopInput)) + L" of " +
                           request.input + L", which has " +
                           GroupedNumber(static_cast<std::uint64_t>(audio.frames)) +
                           L": outside the stream";
      return track;
    }
  }
  // A requested loop start has passed the same test above, so only the input's own can fail here;
  // it is dropped with a warning rather than ending the encode.
  if (loopInput && *loopInput >= audio.frames) {
    track.warnings.push_back(L"the input's own loop start lies outside it: no loop point");
    loopInput.reset();
  }
  // Sample 66,150 at 44,100 Hz becomes 33,075 at 22,050 Hz. Having no loop point is stored as 0.
  track.loopStart = loopInput ? FramesAtRate(*loopInput, audio.rate, setting.rate) : 0;
  // The header's field is a signed 32-bit number, and the value is cast to it further down.
  if (track.loopStart > INT32_MAX) {
    track.usageProblem = L"the loop start is too far into the stream for the header";
    return track;
  }

  // The slot's size includes the header, so only the remainder is open to Ogg data.
  const std::uint64_t room = request.track.slotSize - kKovsHeaderSize;
  const double seconds = static_cast<double>(audio.frames) / audio.rate;
  std::vector<CandidateRun> runs;
  // Encodes one set of qualities side by side and returns their trials in the order given,
  // whichever finishes first. Runs pile up over the rounds, so a trial's place among all trials is
  // also its place in runs, which bestIndex relies on.
  const TrialRound round = [&](const std::vector<float>& qualities) {
    const std::size_t first = runs.size();
    // All runs of the round are added before a thread starts: growing the vector later would move
    // the runs the threads refer to.
    for (std::size_t i = 0; i < qualities.size(); ++i) {
      CandidateRun& run = runs.emplace_back();
      run.stream =
          std::make_unique<CandidateStream>(fileSystem, request.output, first + i + 1, room);
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < qualities.size(); ++i) {
      EncodeSetting candidate = setting;
      candidate.quality = qualities[i];
      CandidateRun& run = runs[first + i];
      // The last quality runs on the calling thread, so a round of one starts no other.
      if (i + 1 == qualities.size()) {
        RunCandidate(fileSystem, input, candidate, audio.frames, run);
      } else {
        // The setting is copied, since the loop's variable is gone before the thread is done.
        threads.emplace_back(
            [&, candidate] { RunCandidate(fileSystem, input, candidate, audio.frames, run); });
      }
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    std::vector<FitTrial> trials;
    for (std::size_t i = first; i < runs.size(); ++i) {
      trials.push_back(runs[i].trial);
      // Only a stream that fits may be kept; the rest go at once.
      if (!runs[i].trial.fits) {
        runs[i].stream->Output().Discard();
      }
    }
    return trials;
  };

  FitResult fit;
  // A quality asked for is tried once, with no search for a better one.
  if (request.quality) {
    const std::vector<FitTrial> trials = round({*request.quality});
    fit.trials = trials;
    fit.failed = trials[0].failed;
    if (trials[0].fits) {
      fit.best = trials[0];
      fit.bestIndex = 0;
    }
  } else {
    fit = FitQuality({room, seconds, setting.rate, setting.channels, request.sideBySide}, round);
  }
  track.encodes = static_cast<int>(fit.trials.size());
  track.rate = setting.rate;
  track.channels = setting.channels;
  if (fit.failed) {
    // The first failed run gives the reason: the encoder's problem, else the stream's write
    // failure, else a failed read of the input.
    for (CandidateRun& run : runs) {
      if (run.trial.failed) {
        if (run.outcome.problem) {
          track.problem = *run.outcome.problem;
        } else if (run.stream->Failure()) {
          track.failure = run.stream->Failure();
        } else {
          track.problem = L"it could not be read";
        }
        break;
      }
    }
    return track;
  }
  if (!fit.best) {
    // The last trial is taken as the lowest quality; with a quality asked for, it is the only one.
    const FitTrial& lowest = fit.trials.back();
    const double bytesPerSecond = static_cast<double>(ProjectedBytes(lowest)) / seconds;
    // Seconds that would fit at another setting: the measured rate is scaled by the ratio of two
    // table values. With a room of 600,000, a measured 10,000 bytes a second and table values of
    // 8,000 and 4,000, the estimate is 5,000 a second, so 120 seconds. A missing table value gives
    // 0.
    const auto scaled = [&](int channels, int rate) {
      const double table = TableBytesPerSecond(setting.channels, setting.rate, lowest.quality);
      const double other = TableBytesPerSecond(channels, rate, lowest.quality);
      return table > 0 && other > 0 ? static_cast<double>(room) / (bytesPerSecond * other / table)
                                    : 0.0;
    };
    WouldFit would;
    would.seconds = static_cast<double>(room) / bytesPerSecond;
    would.monoSeconds = scaled(1, setting.rate);
    // 44,100 Hz suggests 22,050; 22,050 or less suggests 11,025.
    would.lowerRate = setting.rate > 22050 ? 22050 : 11025;
    would.lowerRateSeconds = scaled(setting.channels, would.lowerRate);
    track.wouldFit = would;
    if (request.quality) {
      track.problem =
          L"at quality " + QualityText(*request.quality) + L" its stream would be about " +
          GroupedNumber(ProjectedBytes(lowest) + kKovsHeaderSize) + L" bytes, more than the " +
          GroupedNumber(request.track.slotSize) + L" " + request.track.name + L" holds";
    } else {
      track.problem =
          Seconds(seconds) + L" of audio needs about " +
          GroupedNumber(ProjectedBytes(lowest) + kKovsHeaderSize) +
          L" bytes even at the lowest quality (-0.1), but " + request.track.name + L" holds " +
          GroupedNumber(request.track.slotSize) + L": about " + Seconds(would.seconds) +
          L" fit at " + GroupedNumber(static_cast<std::uint64_t>(setting.rate)) + L" Hz, " +
          Counted(static_cast<std::uint64_t>(setting.channels), L"channel", L"channels") +
          (setting.channels > 1
               ? L", about " + Seconds(would.monoSeconds) + L" in mono (--channels 1)"
               : L"") +
          L", about " + Seconds(would.lowerRateSeconds) + L" at " +
          GroupedNumber(static_cast<std::uint64_t>(would.lowerRate)) + L" Hz (--rate " +
          std::to_wstring(would.lowerRate) + L")";
    }
    return track;
  }
  // No round runs after this, so the reference into runs stays valid.
  CandidateRun& best = runs[*fit.bestIndex];
  for (CandidateRun& run : runs) {
    if (&run != &best) {
      run.stream->Output().Discard();
    }
  }
  setting.quality = best.trial.quality;
  // Starts from the replaced track's header, so fields not set here or in Complete carry over.
  KovsHeader header = request.track.header;
  header.loopStart = static_cast<std::int32_t>(track.loopStart);
  if (!best.stream->Complete(header, request.pad ? request.track.slotSize : 0)) {
    track.failure = best.stream->Failure();
    return track;
  }
  // The check reads the partial file, so a stream that fails it never takes the output's name.
  if (auto problem = CheckWritten(fileSystem, best.stream->Output().PartialPath(),
                                  best.stream->OggBytes(), setting, best.outcome.outputFrames)) {
    track.problem = L"the stream made at quality " + QualityText(setting.quality) +
                    L" was not kept: " + *problem;
    return track;
  }
  if (auto failed = best.stream->Output().Keep()) {
    track.failure = failed;
    return track;
  }
  track.written = true;
  track.quality = setting.quality;
  // The stream's size leaves the padding out; the file's size includes it.
  track.streamSize = kKovsHeaderSize + best.stream->OggBytes();
  track.fileSize = request.pad ? request.track.slotSize : track.streamSize;
  track.samples = best.outcome.outputFrames;
  // Ogg data only, without header or padding, over the input's length: 480,000 bytes in 30 seconds
  // is 128,000 bits a second.
  track.bitrate =
      static_cast<std::uint64_t>(static_cast<double>(best.stream->OggBytes()) * 8.0 / seconds);
  return track;
}
