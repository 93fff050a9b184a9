/*
 * Runs the built trackcli program with --json and checks that it prints a single JSON document
 * whose keys depend on the command and on whether the call was a usage error. One test takes split
 * and sizes through successful, failed and refused runs in a shared temporary folder, comparing
 * the exit status, the keys and one value that shows which path was taken. The other two fill a
 * SplitRecord by hand and check the document made from it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "common/Utf8.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackcli/SplitRecord.h"

namespace {

namespace fs = std::filesystem;
using Document = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// These lists fix the order too: ordered_json keeps keys as they were inserted and KeysOf walks
// them in that order, so a moved key fails like a missing one.
const Keys kSplitKeys = {"command", "schema",      "container", "folder",   "journal",    "list",
                         "tracks",  "not_written", "refusal",   "failures", "totals",     "exit_status"};
const Keys kSizesKeys = {"command", "schema",  "slot_table", "container_size",
                         "slots",   "refusal", "failures",   "exit_status"};
const Keys kUsageKeys = {"command", "schema", "usage_error", "exit_status"};

Keys KeysOf(const Document& document) {
  Keys keys;
  for (const auto& item : document.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

// Whatever went wrong, a script reading the output gets exactly one document
// of the command's shape, and its exit status is the process's.
TEST(SplitAndSizesJson, TheProgramWritesOneDocumentOnEveryPath) {
  TempFolder work;
  const auto file = [&](const std::string& name, const std::string& bytes) {
    WriteBytes(work.Path() / name, AsciiBytes(bytes));
  };
  // Streams of 9, 6 and 21 bytes, which make the 36 bytes_written of a full split.
  file("c.g1l", std::string(304, 'h') + "KOVSfirst" + "KOVS22" + "KOVSthird stream here");
  file("plain.g1l", "no marker in here");
  file("a-file", "x");
  file("list.txt",
       "1 00000130~00000139 00000009\r\n"
       "2 00000139~0000013F 00000006\r\n");
  file("malformed.txt", "one 00000000~00000010 00000010\r\n");
  file("gap.txt",
       "1 00000000~00000010 00000010\r\n"
       "2 00000020~00000030 00000010\r\n");
  // Begins with a marker, so that only its size, 16 bytes past 4 GiB, gives a reason to refuse it.
  file("huge.g1l", "KOVS");
  fs::resize_file(work.Path() / "huge.g1l", 0x100000000ull + 16);  // sparse: costs no disk space
  fs::create_directories(work.Path() / "out");
  // Track 2 cannot be made where a folder holds its name.
  fs::create_directories(work.Path() / "blocked" / "2.kvs");

  // The rows run in order over the same files. In the blocked folder only track 1 gets written, 9
  // bytes, so the totals also show that the export stops at track 2 instead of going on to track
  // 3.
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    int exitCode;
    std::string pointer;  // a value that shows the path taken; none for a usage error
    Document value;
  } cases[] = {
      {"split written",
       {L"split", L"--json", work.Text("c.g1l"), work.Text("out")},
       0,
       "/totals",
       {{"tracks_found", 3}, {"tracks_written", 3}, {"bytes_written", 36}}},
      {"split, missing container",
       {L"split", L"--json", work.Text("missing.g1l"), work.Text("out")},
       1,
       "/failures/0/operation",
       "FileOpen Error!"},
      {"split, folder not a folder",
       {L"split", L"--json", work.Text("c.g1l"), work.Text("a-file")},
       1,
       "/failures/0/operation",
       "check"},
      {"split, container too large",
       {L"split", L"--json", work.Text("huge.g1l"), work.Text("out")},
       1,
       "/refusal",
       {{"reason", "too-large"}, {"size", 0x100000000ull + 16}}},
      {"split, no KOVS",
       {L"split", L"--json", work.Text("plain.g1l"), work.Text("out")},
       1,
       "/failures",
       Document::array()},
      {"split, a track not written",
       {L"split", L"--json", work.Text("c.g1l"), work.Text("blocked")},
       1,
       "/totals",
       {{"tracks_found", 3}, {"tracks_written", 1}, {"bytes_written", 9}}},
      {"sizes, built-in", {L"sizes", L"--json"}, 0, "/slots/69/number", 70},
      {"sizes, a list",
       {L"sizes", L"--json", L"--slots", work.Text("list.txt")},
       0,
       "/slots/1",
       {{"number", 2}, {"start", 0x139}, {"end", 0x13F}, {"size", 6}}},
      {"sizes, missing list",
       {L"sizes", L"--json", L"--slots", work.Text("missing.txt")},
       1,
       "/failures/0/file",
       ToUtf8(work.Text("missing.txt"))},
      {"sizes, malformed list",
       {L"sizes", L"--json", L"--slots", work.Text("malformed.txt")},
       2,
       "",
       nullptr},
      {"sizes, refused list",
       {L"sizes", L"--json", L"--slots", work.Text("gap.txt")},
       1,
       "/refusal/message",
       ToUtf8(work.Text("gap.txt")) + " line 2: START 00000020 is not the previous END 00000010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunTrackCliProgram(c.arguments, work.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // accept judges the whole output, so a second document or stray text is caught before parsing,
    // and continue lets the remaining rows run.
    if (!Document::accept(run.out)) {
      ADD_FAILURE() << "not one JSON document: " << run.out;
      continue;
    }
    const Document document = ParseTrackcliDocument<Document>(run.out);
    EXPECT_EQ(document["command"], ToUtf8(c.arguments[0]));
    EXPECT_EQ(document["exit_status"], run.exitCode);
    if (c.pointer.empty()) {
      EXPECT_EQ(KeysOf(document), kUsageKeys);
      // Standard error has to repeat the document's message. The hint names sizes, so a usage
      // error row for split would need its own text.
      EXPECT_EQ(run.err, "trackcli: " + document["usage_error"].get<std::string>() +
                             " (see trackcli sizes --help)\n");
      continue;
    }
    EXPECT_EQ(KeysOf(document), c.arguments[0] == L"split" ? kSplitKeys : kSizesKeys);
    // at throws when the pointer leads nowhere, so a missing key fails the test instead of
    // comparing as null.
    EXPECT_EQ(document.at(Document::json_pointer(c.pointer)), c.value);
  }
}

// The program checks the folder before the export could raise the library's
// exception, so only a record filled by hand shows its document.
TEST(SplitRecordJson, AnExportStoppedByAnExceptionStillHasEveryKey) {
  SplitRecord record;
  record.container = L"c.g1l";
  record.folder = L"out";
  record.exported.containerRead = true;
  // Has to become the sole entry of failures, with an operation and no other key, and to make the
  // status 1 even though the container was read.
  record.exception = ExceptionText{L"Range check error."};
  const Json document = ParseTrackcliDocument<Json>(WithSchema(record).dump());
  EXPECT_EQ(KeysOf(document), kSplitKeys);
  EXPECT_EQ(document["failures"], Json::parse(R"([{"operation": "Range check error."}])"));
  EXPECT_EQ(document["list"], nullptr);
  EXPECT_EQ(document["totals"]["tracks_written"], 0);
  EXPECT_EQ(document["exit_status"], 1);
}

// A name the system gave that is no valid text still makes a document that
// any JSON reader takes.
TEST(SplitRecordJson, ANameOfNoValidTextBecomesAReplacementCharacter) {
  SplitRecord record;
  // 0xD800 is half of a surrogate pair and no character by itself. The JSON library throws by
  // default when it dumps invalid UTF-8, so the replacement has to happen while the record is
  // turned into the document.
  record.folder = std::wstring(L"out") + static_cast<wchar_t>(0xD800);
  record.exported.tracks.push_back({1, 0, 4, record.folder + L"/1.kvs"});
  const Json document = record;
  std::string text;
  ASSERT_NO_THROW(text = document.dump());
  // EF BF BD is U+FFFD in UTF-8; the rest of the path must come through unchanged.
  EXPECT_EQ(Json::parse(text)["tracks"][0]["file"], "out\xEF\xBF\xBD/1.kvs");
}

}  // namespace
