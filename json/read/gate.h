// File: gate.h
//
// Private to the json library's reader; do not include from elsewhere.
//
// The one rule of a guess: a read of part of a text made ahead of the walk,
// from a place found by its bytes alone (json/threads/: the read-ahead of a
// quoted text, the split helper of a large object). The walk and its sinks
// meet a guess only through its Gate, and know no thread.
//
// From the guess's place on, the text is the guess's to read. What it read
// is used only where the walk itself comes to the place it began at, as
// the walk would have read it there (Take). Before the walk writes a byte
// or gives a page back past that place, and as soon as it is past the
// place without having taken the guess (At), the guess is stopped and what
// it holds freed: a guess the walk does not take costs no more than the
// time it ran.

#ifndef JSON_READ_GATE_H_
#define JSON_READ_GATE_H_

#include <cstdint>
#include <optional>

namespace json::read {

// Guess
//
// A read made ahead of the walk, on a thread of its own
// (json/threads/read_ahead.h, json/threads/split.h): what a Gate opens on.
class AnyGuess {
 public:
  virtual ~AnyGuess() = default;
  // Stops the read and frees what it read.
  virtual void Drop() = 0;
};

template <typename Result>
class Guess : public AnyGuess {
 public:
  // Waits for the read and gives what it read that the walk can take at
  // `p`, the place the walk has come to; nothing where there is none (the
  // walk reads on itself). Once only.
  virtual std::optional<Result> Take(const char* p) = 0;
};

// Watch
//
// The place of a guess, from `from()` on, as a view sees it: what may not
// be written or given back while the guess reads it. None where a Watch is
// made without a guess.
class Watch {
 public:
  Watch() = default;
  Watch(AnyGuess* guess, const char* from)
      : guess_(guess),
        from_(guess == nullptr ? nullptr : from),
        watch_(guess == nullptr ? UINTPTR_MAX : Address(from)) {}

  // The guess's place; null when there is none.
  const char* from() const { return from_; }
  // UINTPTR_MAX, or the guess's place: a walk at or before it need not
  // call At.
  std::uintptr_t watch() const { return watch_; }

  // The walk is at `p`, or writes or gives back bytes up to `p`: a guess
  // whose place lies before `p` is dropped.
  void At(const char* p) {
    if (Address(p) > watch_) [[unlikely]]
      Drop();
  }

  // Stops the guess and frees what it holds; afterwards there is none.
  void Drop() {
    if (guess_ != nullptr) guess_->Drop();
    Close();
  }

 protected:
  static std::uintptr_t Address(const char* p) { return reinterpret_cast<std::uintptr_t>(p); }
  void Close() {
    guess_ = nullptr;
    from_ = nullptr;
    watch_ = UINTPTR_MAX;
  }

  AnyGuess* guess_ = nullptr;
  const char* from_ = nullptr;
  std::uintptr_t watch_ = UINTPTR_MAX;
};

// Gate
//
// A Watch that the walk takes the guess's result through.
template <typename Result>
class Gate : public Watch {
 public:
  Gate() = default;
  Gate(Guess<Result>* guess, const char* from) : Watch(guess, from) {}

  // What the guess read that the walk takes at `p`, at or after the
  // guess's place; afterwards there is no guess.
  std::optional<Result> Take(const char* p) {
    auto* const g = static_cast<Guess<Result>*>(guess_);
    Close();
    if (g == nullptr) return std::nullopt;
    return g->Take(p);
  }
};

}  // namespace json::read

#endif  // JSON_READ_GATE_H_
