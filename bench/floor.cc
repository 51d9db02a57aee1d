// File: floor.cc
//
// The memory floors that the command is measured against: what a program
// that reads a file and writes a number of bytes cannot avoid, parsing
// nothing. The bytes written are the input's, repeated.
//
//   floor IN OUT_BYTES OUT        floor (a): read IN whole into fresh
//                                 memory, copy it into a fresh output
//                                 buffer, write that buffer to OUT, as a
//                                 program that holds its input and its
//                                 output in memory must.
//   floor --map IN OUT_BYTES OUT  floor (c): map IN and write() OUT_BYTES
//                                 to OUT straight from the mapping, as a
//                                 program that maps its input and writes
//                                 its output from there: no fresh memory,
//                                 no copy but the kernel's.
//
// The command maps its source, so floor (c) is the one it can be held to;
// floor (a) pays for fresh pages the command never touches, and the
// command can beat it.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Fail(const char* what, const char* path) {
  std::perror(path);
  std::fprintf(stderr, "floor: cannot %s %s\n", what, path);
  return 1;
}

// Writes `out_size` bytes to `path`: `data` (of `size` bytes) over and
// over. Returns the exit status.
int WriteRepeated(const char* path, const char* data, std::size_t size, std::size_t out_size) {
  const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return Fail("write", path);
  for (std::size_t done = 0; done < out_size && size > 0;) {
    const std::size_t at = done % size;
    const std::size_t want = out_size - done < size - at ? out_size - done : size - at;
    const ssize_t n = ::write(out, data + at, want);
    if (n <= 0) return Fail("write", path);
    done += static_cast<std::size_t>(n);
  }
  return ::close(out) == 0 ? 0 : Fail("write", path);
}

// Floor (a).
int ReadIntoFreshMemory(const char* in_path, std::size_t out_size, const char* out_path) {
  const int in = ::open(in_path, O_RDONLY);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) return Fail("read", in_path);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  char* input = static_cast<char*>(std::malloc(size + 1));
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(in, input + got, size - got);
    if (n <= 0) return Fail("read", in_path);
    got += static_cast<std::size_t>(n);
  }
  ::close(in);

  char* output = static_cast<char*>(std::malloc(out_size + 1));
  for (std::size_t at = 0; at < out_size && size > 0; at += size) {
    std::memcpy(output + at, input, out_size - at < size ? out_size - at : size);
  }
  return WriteRepeated(out_path, output, out_size, out_size);
}

// Floor (c).
int WriteFromMapping(const char* in_path, std::size_t out_size, const char* out_path) {
  const int in = ::open(in_path, O_RDONLY);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) return Fail("read", in_path);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const char* input = "";
  if (size > 0) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
    if (map == MAP_FAILED) return Fail("map", in_path);
    input = static_cast<const char*>(map);
  }
  ::close(in);
  return WriteRepeated(out_path, input, size, out_size);
}

}  // namespace

int main(int argc, char** argv) {
  const bool map = argc == 5 && std::strcmp(argv[1], "--map") == 0;
  if (argc != (map ? 5 : 4)) {
    std::fprintf(stderr, "usage: floor [--map] IN OUT_BYTES OUT\n");
    return 2;
  }
  char** arg = argv + (map ? 2 : 1);
  const std::size_t out_size = std::stoull(arg[1]);
  return map ? WriteFromMapping(arg[0], out_size, arg[2]) : ReadIntoFreshMemory(arg[0], out_size, arg[2]);
}
