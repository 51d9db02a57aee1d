// File: member_copy.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The copy of a member read in place whose text is then given back
// (Projection::copied_members): once the member is read, its strings, keys
// and numbers are copied into memory of their own, on a thread of its own
// where there is one, and the pages of its text are given back behind the
// copy as it goes.

#ifndef JSON_READ_MEMBER_COPY_H_
#define JSON_READ_MEMBER_COPY_H_

#include <cstddef>
#include <string_view>
#include <thread>
#include <vector>

#include "json/json.h"

namespace json::read {

class MemberCopy {
 public:
  MemberCopy() = default;
  MemberCopy(const MemberCopy&) = delete;
  MemberCopy& operator=(const MemberCopy&) = delete;
  // Waits for a copy under way; its memory is freed.
  ~MemberCopy();

  // Starts copying the bytes of `v`, read in place in [from, to), that lie
  // there. Nothing may read or change `v`'s tree, or that text, until
  // Finish. (Finishes a copy under way first, into `arena`.)
  void Start(const Value& v, char* from, char* to, Arena& arena);

  // Waits for the copy under way, if any; its memory goes to `arena`. The
  // tree then holds no view into the text, and the text's pages have been
  // given back (ReleasePages). Where there was no memory for the copy, the
  // tree is as it was, views and all, and its text kept.
  void Finish(Arena& arena);

 private:
  void Run();
  std::size_t Size(Value& v) const;
  void Copy(Value& v);
  std::string_view CopyBytes(std::string_view bytes);
  std::string_view CopyKey(std::string_view key);
  bool Within(std::string_view bytes) const { return bytes.data() >= from_ && bytes.data() < to_; }

  Value value_;
  char* from_ = nullptr;
  char* to_ = nullptr;
  char* block_ = nullptr;  // the copy's memory, from malloc
  char* pos_ = nullptr;
  const char* copied_to_ = nullptr;  // the end of the last bytes copied from the text, the farthest yet
  std::string_view keys_[64];        // keys copied lately: keys repeat from object to object
  std::vector<std::thread> thread_;
};

}  // namespace json::read

#endif  // JSON_READ_MEMBER_COPY_H_
