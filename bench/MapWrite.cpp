// The floor for a split on this machine: map the container as the exporter
// does and write the given byte ranges to 1.kvs, 2.kvs, ... with no search.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mapwrite CONTAINER RANGES FOLDER\n");
    return 2;
  }
  const int container = open(argv[1], O_RDONLY);
  const off_t size = container < 0 ? -1 : lseek(container, 0, SEEK_END);
  if (size <= 0) {
    std::perror(argv[1]);
    return 1;
  }
  void* view = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE,
                    container, 0);
  if (view == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  std::ifstream ranges(argv[2]);
  unsigned long long start = 0;
  unsigned long long length = 0;
  for (int track = 1; ranges >> start >> length; ++track) {
    const std::string path = std::string(argv[3]) + "/" + std::to_string(track) + ".kvs";
    const int out = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || write(out, static_cast<const char*>(view) + start, length) !=
                       static_cast<ssize_t>(length)) {
      std::perror(path.c_str());
      return 1;
    }
    close(out);
  }
  munmap(view, static_cast<size_t>(size));
  close(container);
  return 0;
}
