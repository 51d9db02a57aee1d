// File: member_copy.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The copy of a member read in place whose text is then given back
// (Projection::copied_members): its strings, keys and numbers are copied
// into memory of their own, on a thread of its own where there is one, and
// the pages of its text are given back behind the copy as it goes. The
// containers in an array are copied as the read hands them over, while it
// reads on; anything else once the member is read.

#ifndef JSON_READ_MEMBER_COPY_H_
#define JSON_READ_MEMBER_COPY_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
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

  // An array whose bytes are copied begins at `from`. (Finishes a copy
  // under way first, into `arena`.)
  void Begin(char* from, Arena& arena);

  // Of the array begun: `item`, an element read whose text ends before
  // `to`. A container is copied from here on, while the read goes on:
  // nothing may read or change its tree, or its text, until Finish.
  void Add(const Value& item, char* to, Arena& arena);

  // Copies the bytes of `v`, read in place in [from, to), that lie there
  // still: of an array begun, what it holds besides the containers handed
  // over. Nothing may read or change `v`'s tree, or that text, until
  // Finish. (Finishes a copy under way first, into `arena`, when `v` is not
  // the array begun.)
  void Start(const Value& v, char* from, char* to, Arena& arena);

  // Waits for the copy under way, if any; its memory goes to `arena`. The
  // tree then holds no view into the text, and the text's pages have been
  // given back (ReleasePages). Where there was no memory for the copy, the
  // tree is as it was, views and all, from the first value it had no
  // memory for, and the text from there kept.
  void Finish(Arena& arena);

 private:
  // Values to copy, whose text ends before `to`, and nothing from `hold`
  // on to be given back yet (an element the batches do not copy); with
  // `last`, the value of the whole member, whose text is then all given
  // back; with `items_only` too, of that array only the elements that are
  // no containers. Without `to`: nothing more comes.
  struct Batch {
    std::vector<Value> items;
    const char* to = nullptr;
    const char* hold = nullptr;
    bool last = false;
    bool items_only = false;
  };
  void Reset(char* from);
  void Hand(Batch batch, Arena& arena);
  void End();
  void Run();
  void Take(Batch& batch);
  std::size_t Size(Value& v, bool items_only) const;
  void Copy(Value& v, bool items_only);
  std::string_view CopyBytes(std::string_view bytes);
  std::string_view CopyKey(std::string_view key);
  bool Within(std::string_view bytes) const { return bytes.data() >= from_ && bytes.data() < to_; }

  // The read's: the array begun, and the elements not handed over yet.
  bool begun_ = false;
  bool ended_ = true;  // the last batch, or none, is handed
  std::vector<Value> pending_;
  const char* handed_to_ = nullptr;
  const char* hold_ = nullptr;  // the text of the first element begun that is no container
  std::size_t blocks_ = 0;      // batches handed, one block each at most
  // Between the two threads.
  std::mutex mutex_;
  std::condition_variable handed_;
  std::deque<Batch> queue_;
  // The copy's.
  char* from_ = nullptr;
  const char* to_ = nullptr;
  std::vector<char*> block_;  // the copy's memory, from malloc
  char* pos_ = nullptr;
  char* released_ = nullptr;         // the end of what was given back
  const char* copied_to_ = nullptr;  // the end of the last bytes copied from the text, the farthest yet
  bool out_of_memory_ = false;       // from there on, the tree keeps its views and the text is kept
  std::string_view keys_[64];        // keys copied lately: keys repeat from object to object
  std::vector<std::thread> thread_;
};

}  // namespace json::read

#endif  // JSON_READ_MEMBER_COPY_H_
