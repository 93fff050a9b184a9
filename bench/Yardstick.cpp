// What each trackcli command is held to in bench/processes.py: the same bytes
// moved by the plainest program that moves them, with no checks, no journal
// and no search. RANGES holds one "START LENGTH" a line, slot 1 first.
//   yardstick split-mapped CONTAINER RANGES FOLDER
//       maps CONTAINER and writes range N to FOLDER/N.kvs from the view
//   yardstick patch CONTAINER RANGES FOLDER SAVED
//       writes the original bytes of every range to the new file SAVED and
//       flushes it, then FOLDER/N.kvs over range N of CONTAINER, flushed
//   yardstick put-back CONTAINER RANGES ORIGINAL
//       copies every range of ORIGINAL into CONTAINER, flushed
// The copies go through one reused 1 MiB buffer with positioned reads and
// writes. Any failure ends the program with exit 1 and the call that failed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Range {
  off_t start;
  off_t length;
};

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::vector<Range> ReadRanges(const char* path) {
  std::ifstream in(path);
  std::vector<Range> ranges;
  long long start = 0;
  long long length = 0;
  while (in >> start >> length) {
    ranges.push_back({static_cast<off_t>(start), static_cast<off_t>(length)});
  }
  if (ranges.empty()) {
    Fail(std::string("no ranges in ") + path);
  }
  return ranges;
}

int Open(const std::string& path, int flags) {
  const int descriptor = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    Fail(path);
  }
  return descriptor;
}

std::vector<char>& Buffer() {
  static std::vector<char> buffer(1 << 20);
  return buffer;
}

// length bytes from `from` at fromAt to `to` at toAt.
void Copy(int from, off_t fromAt, int to, off_t toAt, off_t length) {
  std::vector<char>& buffer = Buffer();
  while (length > 0) {
    const auto want =
        static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer.size())));
    const ssize_t got = pread(from, buffer.data(), want, fromAt);
    if (got <= 0) {
      Fail("pread");
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote =
          pwrite(to, buffer.data() + put, static_cast<std::size_t>(got - put), toAt + put);
      if (wrote <= 0) {
        Fail("pwrite");
      }
      put += wrote;
    }
    fromAt += got;
    toAt += got;
    length -= got;
  }
}

void Flush(int descriptor, const std::string& path) {
  if (fsync(descriptor) != 0) {
    Fail("fsync " + path);
  }
}

int SplitMapped(const std::string& containerPath, const std::vector<Range>& ranges,
                const std::string& folder) {
  const int container = Open(containerPath, O_RDONLY);
  const off_t size = lseek(container, 0, SEEK_END);
  // As the exporter maps it: a private view it could write to.
  void* view = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE,
                    container, 0);
  if (view == MAP_FAILED) {
    Fail("mmap");
  }
  for (std::size_t n = 0; n < ranges.size(); ++n) {
    const std::string path = folder + "/" + std::to_string(n + 1) + ".kvs";
    const int out = Open(path, O_WRONLY | O_CREAT | O_TRUNC);
    const char* from = static_cast<const char*>(view) + ranges[n].start;
    for (off_t put = 0; put < ranges[n].length;) {
      const ssize_t wrote =
          write(out, from + put, static_cast<std::size_t>(ranges[n].length - put));
      if (wrote <= 0) {
        Fail(path);
      }
      put += wrote;
    }
    close(out);
  }
  munmap(view, static_cast<std::size_t>(size));
  close(container);
  return 0;
}

int Patch(const std::string& containerPath, const std::vector<Range>& ranges,
          const std::string& folder, const std::string& savedPath) {
  const int container = Open(containerPath, O_RDWR);
  const int saved = Open(savedPath, O_WRONLY | O_CREAT | O_EXCL);
  off_t savedAt = 0;
  for (const Range& range : ranges) {
    Copy(container, range.start, saved, savedAt, range.length);
    savedAt += range.length;
  }
  Flush(saved, savedPath);
  close(saved);
  for (std::size_t n = 0; n < ranges.size(); ++n) {
    const std::string path = folder + "/" + std::to_string(n + 1) + ".kvs";
    const int slotFile = Open(path, O_RDONLY);
    Copy(slotFile, 0, container, ranges[n].start, lseek(slotFile, 0, SEEK_END));
    close(slotFile);
  }
  Flush(container, containerPath);
  close(container);
  return 0;
}

int PutBack(const std::string& containerPath, const std::vector<Range>& ranges,
            const std::string& originalPath) {
  const int container = Open(containerPath, O_RDWR);
  const int original = Open(originalPath, O_RDONLY);
  for (const Range& range : ranges) {
    Copy(original, range.start, container, range.start, range.length);
  }
  Flush(container, containerPath);
  close(original);
  close(container);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "split-mapped" && argc == 5) {
    return SplitMapped(argv[2], ReadRanges(argv[3]), argv[4]);
  }
  if (command == "patch" && argc == 6) {
    return Patch(argv[2], ReadRanges(argv[3]), argv[4], argv[5]);
  }
  if (command == "put-back" && argc == 5) {
    return PutBack(argv[2], ReadRanges(argv[3]), argv[4]);
  }
  std::fprintf(stderr,
               "usage: yardstick split-mapped CONTAINER RANGES FOLDER\n"
               "       yardstick patch CONTAINER RANGES FOLDER SAVED\n"
               "       yardstick put-back CONTAINER RANGES ORIGINAL\n");
  return 2;
}
