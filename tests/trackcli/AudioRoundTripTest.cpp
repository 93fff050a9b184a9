/*
 * Makes audio and KOVS streams in memory, writes them to a temporary folder, runs the built
 * command line program on them and checks its exit code, its messages and the files it leaves. A
 * test writes its inputs to work first, then calls Run, and reads an output back only after the
 * exit code has been looked at. Streams that encode made go through ExpectFitted, which takes the
 * header apart, decodes the Ogg data and compares the sound with the expected signal. Refused
 * encodes go through ExpectNothingWritten instead. The container test chains split, decode,
 * encode, patch and restore, so its steps depend on files left by earlier ones and must keep their
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "RunProgram.h"
#include "audio/AudioFixtures.h"
#include "audio/KovsStream.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// decode and encode through the built program: audio made here goes into a
// stream that fits its slot and comes back out as it went in.

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Reads four bytes, lowest first: 10 27 00 00 gives 10,000. The casts come before the shifts so
// that the top byte is shifted as an unsigned value. Nothing checks the range, so the caller must
// know that at + 3 lies inside the bytes.
std::uint32_t Le32At(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Where "KOVS" is found in the bytes.
std::vector<std::size_t> Markers(const Bytes& bytes) {
  std::vector<std::size_t> found;
  // The search resumes one byte after the last hit; resuming at the hit itself would find it again
  // and never end.
  for (auto at = FindKovsMarker(bytes, 0); at; at = FindKovsMarker(bytes, *at + 1)) {
    found.push_back(*at);
  }
  return found;
}

// Nothing of a refused output is left: neither it nor a partial file.
void ExpectNothingWritten(const fs::path& folder) {
  // Looks at the folder's direct entries by name, so inputs and tracks may stay there. A test that
  // encodes to a name other than out.kvs or out.ogg gets no check of that name from here.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(Contains(name, ".partial") || name == "out.kvs" || name == "out.ogg") << name;
  }
}

// GoogleTest builds a new fixture for each test, so no files carry over from one test to another.
// Inputs and outputs live in work; scratch is handed to the program runner and kept apart, so the
// folder checks in work do not look at it.
class AudioRoundTrip : public ::testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::wstring>& arguments) {
    return RunTrackCliProgram(arguments, scratch.Path());
  }
  TempFolder work;
  TempFolder scratch;
};

// The stream's header, size, markers and decoded audio checked against the
// input: exact sample count at the track's rate, a close match of the sound.
void ExpectFitted(const Bytes& stream, std::uint64_t slotSize, int rate, int channels,
                  std::int64_t frames, const Signal& input, std::int32_t loopStart) {
  // An ASSERT here leaves this helper but not the test that called it, which carries on with its
  // next line. The size comes first because the header reads below need the bytes to be there.
  ASSERT_EQ(stream.size(), slotSize);
  // One marker at offset 0 and no other: a second "KOVS" inside the masked data would show up here
  // as an extra position.
  EXPECT_EQ(Markers(stream), std::vector<std::size_t>{0});
  const std::uint32_t oggSize = Le32At(stream, 4);
  EXPECT_LE(kKovsHeaderSize + oggSize, slotSize);
  EXPECT_EQ(static_cast<std::int32_t>(Le32At(stream, 8)), loopStart);
  // From 0x0C on, the expected header bytes count up from 0xC0: offset 0x0C holds 0xC0, offset
  // 0x10 holds 0xC4.
  for (std::size_t i = 0x0C; i < kKovsHeaderSize; ++i) {
    EXPECT_EQ(stream[i], static_cast<std::byte>(0xC0 + i - 0x0C)) << "header byte " << i;
  }
  for (std::size_t i = kKovsHeaderSize + oggSize; i < stream.size(); ++i) {
    // ASSERT rather than EXPECT, so that a badly padded stream reports its first wrong byte and
    // not tens of thousands of them.
    ASSERT_EQ(stream[i], std::byte{0}) << "padding byte " << i;
  }
  const Bytes ogg = OggOfKovs(stream);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(ogg.data()), 4), "OggS");
  const auto decoded = DecodeOgg(ogg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rate, rate);
  EXPECT_EQ(decoded->channels, channels);
  EXPECT_EQ(decoded->Frames(), frames);
  // Vorbis is lossy, so the samples cannot be compared for equality; a correlation above 0.9
  // stands for the same sound.
  EXPECT_GT(Correlation(*decoded, input, channels), 0.9);
}

TEST_F(AudioRoundTrip, TheProgramFitsEachInputToItsSlotAndDecodesItBack) {
  // loopStart is what the header must hold after conversion. 2.5 s at 44,100 Hz is sample 110,250.
  // A plain number counts samples of the input: 22050 in a 22,050 Hz file is one second, which is
  // sample 44,100 of the track.
  struct Case {
    const char* what;
    int inputRate;
    int inputChannels;
    double seconds;
    int trackRate;
    int trackChannels;
    std::uint64_t slotSize;
    std::vector<std::wstring> options;
    std::int32_t loopStart;  // at the track's rate
  } const cases[] = {
      {"same rate and channels, loop in seconds",
       44100,
       2,
       8,
       44100,
       2,
       90'000,
       {L"--loop-start", L"2.5s"},
       110250},
      {"mono at 22,050 Hz into stereo 44,100 Hz, loop in samples",
       22050,
       1,
       6,
       44100,
       2,
       70'000,
       {L"--loop-start", L"22050"},
       44100},
      {"48 kHz into a 32 kHz mono track", 48000, 2, 5, 32000, 1, 30'000, {}, 0},
      {"fixed quality", 44100, 2, 4, 44100, 2, 200'000, {L"--quality", L"0.4"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = static_cast<std::int64_t>(c.seconds * c.inputRate);
    WriteBytes(work.Path() / "in.wav",
               WavBytes(c.inputRate, c.inputChannels, frames, Chord(c.inputRate)));
    // The track to imitate is one second long with its loop at 0, padded to the slot size. A
    // nonzero loop start in the result therefore comes from the options, and the length of the
    // result from the input.
    WriteBytes(work.Path() / "12.kvs",
               KovsBytes(c.trackRate, c.trackChannels, c.trackRate, 0, c.slotSize));
    std::vector<std::wstring> line = {L"encode", work.Text("in.wav"),
                                      L"--like", work.Text("12.kvs"),
                                      L"-o",     work.Text("out.kvs")};
    line.insert(line.end(), c.options.begin(), c.options.end());
    const ProgramRun run = Run(line);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "out.kvs: quality ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "12.kvs (")) << run.out;
    const Bytes stream = ReadBytes(work.Path() / "out.kvs");
    // Rounds to the nearest frame by adding half the divisor. 240,000 frames at 48,000 Hz become
    // 160,000 at 32,000 Hz. The product, here 7,680,000,000, needs the 64 bits that frames brings
    // to it.
    const std::int64_t trackFrames = (frames * c.trackRate + c.inputRate / 2) / c.inputRate;
    // The same sound at the track's rate, mixed as the track's channels take it.
    const Signal chord = Chord(c.trackRate);
    const int inputChannels = c.inputChannels;
    const int trackChannels = c.trackChannels;
    // A mono input is expected alike in both track channels, a stereo input in a mono track as the
    // average of its two, and otherwise channel by channel. The lambda holds references to this
    // round's locals, so it must not be kept beyond the round.
    const Signal heard = [&](std::int64_t frame, int channel) {
      if (inputChannels == 1) {
        return chord(frame, 0);
      }
      return trackChannels == 1 ? (chord(frame, 0) + chord(frame, 1)) / 2 : chord(frame, channel);
    };
    ExpectFitted(stream, c.slotSize, c.trackRate, c.trackChannels, trackFrames, heard, c.loopStart);
    // Of these cases just the 48 kHz one has no options. Its 30,000 byte slot asks for more than
    // 25,500 bytes of Ogg data. A fixed quality is not chosen to fill the slot, so that case could
    // not promise this.
    if (c.options.empty()) {
      // A fitted stream fills most of its slot.
      EXPECT_GT(Le32At(stream, 4), c.slotSize * 85 / 100);
    }
    // decode gives back the very Ogg data the stream holds.
    const ProgramRun decoded = Run({L"decode", work.Text("out.kvs"), work.Text("back.ogg")});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(ReadBytes(work.Path() / "back.ogg"), OggOfKovs(stream));
    // Removed so that the next round cannot read this round's stream as its own.
    fs::remove(work.Path() / "out.kvs");
  }
}

// No --loop-start is given, so the loop has to come from the WAV. Sample 30,000 at 44,100 Hz
// becomes 15,000 at the track's 22,050 Hz, which is 0.68 s, the time the message shows.
TEST_F(AudioRoundTrip, TheProgramTakesTheLoopStartFromTheInputsSamplerLoop) {
  WriteBytes(work.Path() / "in.wav", WavBytes(44100, 2, 44100 * 4, Chord(44100), 30000));
  WriteBytes(work.Path() / "1.kvs", KovsBytes(22050, 2, 22050, 0, 60'000));
  const ProgramRun run = Run(
      {L"encode", work.Text("in.wav"), L"--like", work.Text("1.kvs"), L"-o", work.Text("out.kvs")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Le32At(ReadBytes(work.Path() / "out.kvs"), 8), 15000u);
  EXPECT_TRUE(Contains(run.out, "loop from 0:00.68 (sample 15,000)")) << run.out;
}

// A minute in 40,000 bytes leaves about 5,300 bits per second, too few even for the lowest
// quality. The message must then offer fewer channels and a lower rate as ways out.
TEST_F(AudioRoundTrip, TheProgramWritesNothingForWhatCannotFitAndSaysWhatWould) {
  WriteBytes(work.Path() / "in.wav", WavBytes(44100, 2, 44100 * 60, Chord(44100)));
  WriteBytes(work.Path() / "3.kvs", KovsBytes(44100, 2, 44100, 0, 40'000));
  ProgramRun run = Run(
      {L"encode", work.Text("in.wav"), L"--like", work.Text("3.kvs"), L"-o", work.Text("out.kvs")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "even at the lowest quality (-0.1)")) << run.err;
  EXPECT_TRUE(Contains(run.err, "in mono (--channels 1)")) << run.err;
  EXPECT_TRUE(Contains(run.err, "at 22,050 Hz (--rate 22050)")) << run.err;
  EXPECT_TRUE(Contains(run.err, "nothing written")) << run.err;
  ExpectNothingWritten(work.Path());

  // Four seconds in the same slot leave 80,000 bits per second, but a quality given by hand is not
  // lowered to make the stream fit, so this is refused too.
  WriteBytes(work.Path() / "in.wav", WavBytes(44100, 2, 44100 * 4, Chord(44100)));
  run = Run({L"encode", work.Text("in.wav"), L"--like", work.Text("3.kvs"), L"-o",
             work.Text("out.kvs"), L"--quality", L"1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "at quality 1 its stream would be about")) << run.err;
  ExpectNothingWritten(work.Path());
}

// Inputs that cannot be used and outputs that would overwrite the track end with exit code 1, a
// loop start outside the audio with 2. 5.kvs is shared by every run here, so it must survive the
// refusals unchanged.
TEST_F(AudioRoundTrip, TheProgramRefusesBadInputsWithALineAndWritesNothing) {
  const Bytes wav = WavBytes(44100, 2, 44100 * 3, Chord(44100));
  Bytes cutFlac = FlacBytes(44100, 2, 44100 * 3, Chord(44100));
  cutFlac.resize(cutFlac.size() / 2);
  // A FLAC cut in the middle of a frame loses its decoder's sync there.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  } const cases[] = {
      {"text.wav", AsciiBytes("this is no audio at all\n"), "is no audio file libsndfile reads"},
      {"empty.flac", {}, "it is empty"},
      {"cut.flac", cutFlac, "its audio data is damaged"},
      {"eight.wav", WavBytes(48000, 8, 4800, Chord(48000)), "8 channels: only mono and stereo"},
  };
  WriteBytes(work.Path() / "5.kvs", KovsBytes(44100, 2, 44100, 0, 100'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(work.Path() / c.name, c.bytes);
    const ProgramRun run = Run(
        {L"encode", work.Text(c.name), L"--like", work.Text("5.kvs"), L"-o", work.Text("out.kvs")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing written for")) << run.err;
    ExpectNothingWritten(work.Path());
  }
  // A folder where the input belongs.
  fs::create_directory(work.Path() / "folder.wav");
  ProgramRun run = Run({L"encode", work.Text("folder.wav"), L"--like", work.Text("5.kvs"), L"-o",
                        work.Text("out.kvs")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "FileOpen Error!")) << run.err;
  ExpectNothingWritten(work.Path());
  // Another rate than the track's is made, with a warning.
  WriteBytes(work.Path() / "in.wav", wav);
  // Rate and channels given on the line win over those of the track, and the run still succeeds.
  // The output has a name of its own, apart from the out.kvs that the refusals are checked for.
  run = Run({L"encode", work.Text("in.wav"), L"--like", work.Text("5.kvs"), L"-o",
             work.Text("other.kvs"), L"--rate", L"22050", L"--channels", L"1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out,
                       "in.wav: warning: --rate 22050: the track replaced is 44,100 Hz; whether "
                       "the game plays another rate is not known"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "--channels 1: the track replaced has 2 channels")) << run.out;
  EXPECT_TRUE(Contains(run.out, "22,050 Hz, 1 channel,")) << run.out;
  fs::remove(work.Path() / "other.kvs");
  // A loop start past the end is a wrong line.
  run = Run({L"encode", work.Text("in.wav"), L"--like", work.Text("5.kvs"), L"-o",
             work.Text("out.kvs"), L"--loop-start", L"3.5s"});
  // The input lasts 3 s, or 132,300 samples, while 3.5 s would be sample 154,350.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "outside the stream")) << run.err;
  ExpectNothingWritten(work.Path());
  // The track a stream is made for is never the file it replaces.
  const Bytes track = ReadBytes(work.Path() / "5.kvs");
  run = Run(
      {L"encode", work.Text("in.wav"), L"--like", work.Text("5.kvs"), L"-o", work.Text("5.kvs")});
  EXPECT_EQ(run.exitCode, 1);
  // Both outputs are joined because the test does not settle which of them carries the message.
  EXPECT_TRUE(Contains(run.out + run.err, "itself, the track replaced")) << run.out << run.err;
  EXPECT_EQ(ReadBytes(work.Path() / "5.kvs"), track);
  ExpectNothingWritten(work.Path());
}

// 384,000 frames at 192,000 Hz are two seconds, so 88,200 frames are expected at 44,100 Hz.
TEST_F(AudioRoundTrip, TheProgramConvertsA192kHzInputToTheTracksRate) {
  WriteBytes(work.Path() / "in.wav", WavBytes(192000, 2, 192000 * 2, Chord(192000)));
  WriteBytes(work.Path() / "5.kvs", KovsBytes(44100, 2, 44100, 0, 60'000));
  const ProgramRun run = Run(
      {L"encode", work.Text("in.wav"), L"--like", work.Text("5.kvs"), L"-o", work.Text("out.kvs")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectFitted(ReadBytes(work.Path() / "out.kvs"), 60'000, 44100, 2, 88200, Chord(44100), 0);
}

// Each bad stream is derived from one good stream by a single kind of damage, so that its message
// can be tied to that damage. The good stream is decoded last, to WAV and then to Ogg.
TEST_F(AudioRoundTrip, TheProgramDecodesOnlyRealStreams) {
  const Bytes good = KovsBytes(44100, 2, 44100 * 2, 4410, 0);
  Bytes pastEnd = good;
  // The header keeps the full Ogg size while the data loses 10 bytes. The stream was made with
  // slot size 0, so there is no padding at its end to take up the cut.
  pastEnd.resize(pastEnd.size() - 10);
  Bytes notOgg = good;
  // A loop, not std::fill: MinGW's GCC 12 sees a false overflow in that.
  for (std::size_t i = kKovsHeaderSize; i < notOgg.size(); ++i) {
    notOgg[i] = std::byte{0x55};
  }
  Bytes unmasked = good;  // Ogg data as it is, without the XOR
  // The mask is an XOR, so applying it a second time uncovers the plain Ogg data. The header is
  // left out of the span, and position 0 belongs to the first byte after it.
  ApplyKovsMask(std::span(unmasked.data() + kKovsHeaderSize, unmasked.size() - kKovsHeaderSize), 0);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  } const cases[] = {
      {"plain.kvs", OggOfKovs(good), "does not begin with \"KOVS\": it is no KOVS stream"},
      {"cut.kvs", pastEnd, "Ogg bytes follow the header, but only"},
      {"garbage.kvs", notOgg, "its data is not Ogg Vorbis after the XOR"},
      {"unmasked.kvs", unmasked, "its data is not Ogg Vorbis after the XOR"},
      {"tiny.kvs", AsciiBytes("KOVS"), "shorter than a KOVS header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(work.Path() / c.name, c.bytes);
    // Both output kinds are tried, since a refusal must hold whether the Ogg data is copied out or
    // turned into WAV.
    for (const bool wav : {false, true}) {
      std::vector<std::wstring> line = {L"decode", work.Text(c.name),
                                        work.Text(wav ? "out.wav" : "out.ogg")};
      if (wav) {
        // The option goes right after the command word, ahead of the two paths.
        line.insert(line.begin() + 1, L"--wav");
      }
      const ProgramRun run = Run(line);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
      EXPECT_TRUE(Contains(run.err, "; nothing written for ")) << run.err;
      EXPECT_FALSE(fs::exists(work.Path() / "out.ogg"));
      EXPECT_FALSE(fs::exists(work.Path() / "out.wav"));
      EXPECT_FALSE(fs::exists(work.Path() / "out.ogg.partial"));
    }
  }
  WriteBytes(work.Path() / "good.kvs", good);
  // Without an output name the result takes the input's name and lands beside it, as good.wav here
  // and good.ogg below.
  ProgramRun run = Run({L"decode", L"--wav", work.Text("good.kvs")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(
      run.out, "good.wav: 0:02.00, 44,100 Hz, 2 channels, loop from 0:00.10 (sample 4,410)"))
      << run.out;
  // A 44 byte header, then 44,100 frames for 2 seconds, 2 channels and 2 bytes a sample: 352,844
  // bytes.
  EXPECT_EQ(ReadBytes(work.Path() / "good.wav").size(), 44u + 44100u * 2 * 2 * 2);
  run = Run({L"decode", L"--json", work.Text("good.kvs")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = ParseTrackcliDocument<nlohmann::json>(run.out);
  EXPECT_EQ(document["command"], "decode");
  EXPECT_EQ(document["tracks"][0]["samples"], 88200);
  EXPECT_EQ(document["tracks"][0]["loop_start"], 4410);
  EXPECT_EQ(ReadBytes(work.Path() / "good.ogg"), OggOfKovs(good));
}

// A container of three streams goes through split, decode, encode, patch
// and decode again, with the slot table split wrote.
TEST_F(AudioRoundTrip, TheProgramTakesAContainerThroughTheWholePath) {
  // 0x130 zero bytes stand before the first stream, and the streams follow without gaps. The slot
  // offset worked out at the end of the test relies on this layout.
  Bytes container(0x130, std::byte{0});
  const std::uint64_t sizes[] = {60'000, 80'000, 50'000};
  std::vector<Bytes> streams;
  for (int i = 0; i < 3; ++i) {
    // Length and loop start differ from stream to stream (1, 2 and 3 s; 0, 1000 and 2000), so a
    // mix-up of slots would show when the decoded files are compared.
    streams.push_back(KovsBytes(44100, 2, 44100 * (i + 1), 1000 * i, sizes[i]));
    container.insert(container.end(), streams.back().begin(), streams.back().end());
  }
  WriteBytes(work.Path() / "C.g1l", container);
  fs::create_directories(work.Path() / "tracks");
  ProgramRun run = Run({L"split", work.Text("C.g1l"), work.Text("tracks")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::wstring list = work.Text("tracks/bgmlist.txt");

  fs::create_directories(work.Path() / "heard");
  run = Run({L"decode", L"--container", work.Text("C.g1l"), L"--slots", list, L"--into",
             work.Text("heard")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "3 tracks of 3 decoded into")) << run.out;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadBytes(work.Path() / "heard" / (std::to_string(i + 1) + ".ogg")),
              OggOfKovs(streams[static_cast<std::size_t>(i)]));
  }

  // Slot 2 by the container, slot 3 by its exported track; slot 1 in a batch.
  const auto frames = std::int64_t{44100} * 3;
  WriteBytes(work.Path() / "mine.wav", WavBytes(44100, 2, frames, Chord(44100)));
  // Half the frames at the same rate: 66,150 samples, or 1.5 s, in mono for a stereo slot.
  WriteBytes(work.Path() / "1.wav", WavBytes(44100, 1, frames / 2, Chord(44100)));
  fs::create_directories(work.Path() / "mods");
  // Nor is the container.
  run = Run({L"encode", work.Text("mine.wav"), L"--container", work.Text("C.g1l"), L"--slots", list,
             L"--slot", L"2", L"-o", work.Text("C.g1l")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out + run.err, "itself, the container")) << run.out << run.err;
  EXPECT_EQ(ReadBytes(work.Path() / "C.g1l"), container);
  run = Run({L"encode", work.Text("mine.wav"), L"--container", work.Text("C.g1l"), L"--slots", list,
             L"--slot", L"2", L"-o", work.Text("mods/2.kvs")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "bytes of slot 2")) << run.out;
  run = Run({L"encode", work.Text("mine.wav"), L"--like", work.Text("tracks/3.kvs"), L"-o",
             work.Text("mods/3.kvs")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // With --into the input's name picks the slot: 1.wav is fitted to slot 1 and becomes mods/1.kvs,
  // which is read below.
  run = Run({L"encode", L"--container", work.Text("C.g1l"), L"--slots", list, L"--into",
             work.Text("mods"), work.Text("1.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "1 input of 1 encoded into")) << run.out;

  // The backup has to be made here, before the container changes, because the restore at the end
  // needs the old streams.
  run = Run({L"patch", L"--backup", L"--slots", list, work.Text("C.g1l"), work.Text("mods")});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Decodes into the same folder as before, so the comparisons below fail if the old Ogg files are
  // still there.
  run = Run({L"decode", L"--container", work.Text("C.g1l"), L"--slots", list, L"--into",
             work.Text("heard"), L"1", L"2", L"3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int i = 1; i <= 3; ++i) {
    const Bytes mod = ReadBytes(work.Path() / "mods" / (std::to_string(i) + ".kvs"));
    // A replacement is exactly as long as its slot, so the streams after it stay where they were.
    EXPECT_EQ(mod.size(), sizes[i - 1]);
    EXPECT_EQ(ReadBytes(work.Path() / "heard" / (std::to_string(i) + ".ogg")), OggOfKovs(mod));
  }
  const auto heard = DecodeOgg(ReadBytes(work.Path() / "heard" / "2.ogg"));
  ASSERT_TRUE(heard);
  // 132,300 frames, though the slot's own stream had 88,200: the slot limits the bytes, not the
  // playing time.
  EXPECT_EQ(heard->Frames(), frames);
  EXPECT_GT(Correlation(*heard, Chord(44100), 2), 0.9);

  // restore puts the game's own stream back.
  run = Run({L"restore", L"--slots", list, work.Text("C.g1l"), L"2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Bytes restored = ReadBytes(work.Path() / "C.g1l");
  // Must stop the test on a mismatch, because std::equal below reads a whole stream from restored
  // without checking where it ends.
  ASSERT_EQ(restored.size(), container.size());
  // 304 + 60,000 puts slot 2 at byte 60,304.
  const auto slot2 = static_cast<std::ptrdiff_t>(0x130 + sizes[0]);
  EXPECT_TRUE(std::equal(streams[1].begin(), streams[1].end(), restored.begin() + slot2));
}

}  // namespace
