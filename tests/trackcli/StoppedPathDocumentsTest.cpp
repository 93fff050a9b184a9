/*
 * Runs the built trackcli program through a table of cases that end at different points and checks
 * one value in the JSON document each prints. The track list, a mod file and three altered backups
 * are laid down once. Each case then gets a fresh container, sets up its own obstacle and runs the
 * program as a separate process. Exit code, command name and in_use are checked every time, and a
 * JSON pointer picks the value that names the stopping point.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "common/Utf8.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// The documents of the built program where a command stops: a journal found,
// the container in use, each refusal, and the dry runs beside them, on a
// three-slot container read through its own track list. Each document is
// kept for the schema check as well.

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kHeader(304, 'h');
const std::string kContainer = kHeader + "KOVSfirst" + "KOVS22" + "KOVSthird stream here";
// The rows follow from the lengths in kContainer: the header is 304 bytes (0x130), 9 more end at
// 0x139, 6 more at 0x13F and 21 more (0x15) at 0x154, the container's whole length of 340 bytes.
// Changing a stream above means changing its row here.
const std::string kList =
    "1 00000130~00000139 00000009\r\n"
    "2 00000139~0000013F 00000006\r\n"
    "3 0000013F~00000154 00000015\r\n";

TEST(StoppedPathDocuments, TheProgramSaysWhereItStoppedInItsDocument) {
  TempFolder work;
  TempFolder scratch;
  const auto file = [&](const std::string& name, const std::string& bytes) {
    WriteBytes(work.Path() / name, AsciiBytes(bytes));
  };
  const std::wstring c = work.Text("c.g1l");
  const std::wstring list = work.Text("list.txt");
  const std::wstring mods = work.Text("mods");
  file("list.txt", kList);
  // Row 1 ends at 0x10 and row 2 starts at 0x20, so 16 bytes belong to no slot, and the list is
  // refused.
  file("gap.txt",
       "1 00000000~00000010 00000010\r\n"
       "2 00000020~00000030 00000010\r\n");
  fs::create_directories(work.Path() / "mods");
  file("mods/2.kvs", "KOVS99");
  std::string changedSlot = kContainer;
  // 0x13B lies two bytes into slot 2, which starts at 0x139, so this backup differs from the
  // container in one byte of one slot, as the restore dry run reports.
  changedSlot[0x13B] = '9';
  std::string changedHeader = kContainer;
  changedHeader[7] = '?';
  file("slot.bak", changedSlot);
  file("short.bak", kHeader);
  file("header.bak", changedHeader);
  const auto journal = [&] { file("c.g1l.journal", std::string(10, 'j')); };
  std::unique_ptr<ExclusiveHolder> holder;
  const auto hold = [&] { holder = HoldExclusively(work.Path() / "c.g1l"); };

  const struct {
    const char* name;
    std::function<void()> make;
    std::vector<std::wstring> arguments;
    int exitCode;
    std::string pointer;  // a value that shows where it stopped
    Json value;
  } cases[] = {
      {"patch, a journal found",
       journal,
       {L"patch", L"--json", L"--slots", list, c, mods},
       1,
       "/journal",
       {{"file", ToUtf8(c) + ".journal"}, {"status", "found"}}},
      {"restore, a journal found",
       journal,
       {L"restore", L"--json", L"--slots", list, L"--from", work.Text("slot.bak"), c},
       1,
       "/journal/status",
       "found"},
      {"patch, in use",
       hold,
       {L"patch", L"--json", L"--slots", list, c, mods},
       1,
       "/failures/0/file",
       ToUtf8(c)},
      {"restore, in use",
       hold,
       {L"restore", L"--json", L"--slots", list, L"--from", work.Text("slot.bak"), c},
       1,
       "/failures/0/file",
       ToUtf8(c)},
      {"patch, not the built-in table's size",
       [] {},
       {L"patch", L"--json", c, mods},
       1,
       "/refusal/reason",
       "size"},
      {"patch, a list that cannot serve",
       [] {},
       {L"patch", L"--json", L"--slots", work.Text("gap.txt"), c, mods},
       1,
       "/refusal/reason",
       "slot-list"},
      {"patch, a dry run with a backup",
       [] {},
       {L"patch", L"--json", L"--dry-run", L"--backup", L"--slots", list, c, mods},
       0,
       "/backup/status",
       "would-be-written"},
      {"restore, a dry run",
       [] {},
       {L"restore", L"--json", L"--dry-run", L"--slots", list, L"--from", work.Text("slot.bak"), c},
       0,
       "/slots/1",
       {{"number", 2}, {"outcome", "would-be-restored"}, {"slot_size", 6}, {"differing_bytes", 1}}},
      {"restore, a backup of another size",
       [] {},
       {L"restore", L"--json", L"--slots", list, L"--from", work.Text("short.bak"), c},
       1,
       "/refusal",
       {{"reason", "backup-size"},
        {"container_size", kContainer.size()},
        {"backup_size", kHeader.size()}}},
      {"restore, a backup of another header",
       [] {},
       {L"restore", L"--json", L"--slots", list, L"--from", work.Text("header.bak"), c},
       1,
       "/refusal",
       {{"reason", "backup-differs"}, {"offset", 7}}},
      {"patch, written",
       [] {},
       {L"patch", L"--json", L"--slots", list, c, mods},
       0,
       "/totals/replaced",
       1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    file("c.g1l", kContainer);
    fs::remove(work.Path() / "c.g1l.journal");
    k.make();
    const ProgramRun run = RunTrackCliProgram(k.arguments, scratch.Path());
    // The hold has to end before the next round, which writes c.g1l anew.
    holder.reset();
    EXPECT_EQ(run.exitCode, k.exitCode) << run.err;
    const Json document = ParseTrackcliDocument<Json>(run.out);
    EXPECT_EQ(document["command"], ToUtf8(k.arguments[0]));
    EXPECT_EQ(document["exit_status"], run.exitCode);
    // The expected flag comes from the case's name: a name that contains "in use" expects true, so
    // renaming a case can change what is checked.
    EXPECT_EQ(document["in_use"], std::string(k.name).find("in use") != std::string::npos);
    // A pointer that leads nowhere gives the default, null, which equals none of the expected
    // values, so a missing entry fails here.
    EXPECT_EQ(document.value(Json::json_pointer(k.pointer), Json()), k.value) << run.out;
  }
}

}  // namespace
