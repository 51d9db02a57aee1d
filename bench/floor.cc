// File: floor.cc
//
// The memory floor that the command is measured against: read a file whole
// into fresh memory, then write a number of bytes from fresh memory to
// another file, as a program that holds its input and its output in memory
// must.
// Nothing is parsed; the bytes written are the input's, repeated.
//
//   floor IN OUT_BYTES OUT

#include <fcntl.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor IN OUT_BYTES OUT\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) return Fail("read", argv[1]);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  char* input = static_cast<char*>(std::malloc(size + 1));
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(in, input + got, size - got);
    if (n <= 0) return Fail("read", argv[1]);
    got += static_cast<std::size_t>(n);
  }
  ::close(in);

  const std::size_t out_size = std::stoull(argv[2]);
  char* output = static_cast<char*>(std::malloc(out_size + 1));
  for (std::size_t at = 0; at < out_size && size > 0; at += size) {
    std::memcpy(output + at, input, out_size - at < size ? out_size - at : size);
  }
  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return Fail("write", argv[3]);
  for (std::size_t done = 0; done < out_size;) {
    const ssize_t n = ::write(out, output + done, out_size - done);
    if (n <= 0) return Fail("write", argv[3]);
    done += static_cast<std::size_t>(n);
  }
  return ::close(out) == 0 ? 0 : Fail("write", argv[3]);
}
