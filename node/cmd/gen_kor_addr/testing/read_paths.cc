#include "node/cmd/gen_kor_addr/testing/read_paths.h"

#include <cstddef>
#include <cstdint>

#include "json/read/raw_view.h"
#include "json/tree/workers.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "utils/result.h"

namespace genesis::testing {

namespace {

constexpr std::string_view Addr = "P-kor1readpaths";
constexpr std::int64_t Time = 1600000000;

// Where two texts first differ, with a little of each around it.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "at byte " + std::to_string(i) + ": fast \"" + a.substr(from, 120) + "\", general \"" +
         b.substr(from, 120) + "\"";
}

// While this lives, every large kept object is sorted and written with
// threads of its own, the writer's in blocks of a few members; quoted texts
// are read ahead on a thread of their own, in texts of any size, found by
// threads that search chunks of a few bytes, with two helpers that read
// the members of their large objects; and every stretch of the source the
// read gives back, however short, is overwritten with zeros, so that a
// value that still points there shows.
class SmallPlans {
 public:
  SmallPlans() : threads_(json::internal::Threads()), releases_(json::read::Releases()) {
    json::internal::Threads() = json::internal::ThreadPlan{2, 16, 3, 0, 0, 2, 16};
    json::read::Releases() = json::read::ReleasePlan{0, true};
  }
  ~SmallPlans() {
    json::internal::Threads() = threads_;
    json::read::Releases() = releases_;
  }
  SmallPlans(const SmallPlans&) = delete;
  SmallPlans& operator=(const SmallPlans&) = delete;

 private:
  const json::internal::ThreadPlan threads_;
  const json::read::ReleasePlan releases_;
};

}  // namespace

std::optional<std::string> ReadPathsDisagree(std::string_view source) {
  const utils::Result<std::string> fast = DeriveText(source, Addr, Time, ReadPath::Fast);
  const utils::Result<std::string> general = DeriveText(source, Addr, Time, ReadPath::General);
  if (fast.ok() != general.ok()) {
    return fast.ok() ? "the fast read derives what the general reader refuses: " + general.error().message()
                     : "the fast read refuses what the general reader derives: " + fast.error().message();
  }
  const utils::Result<std::string> gathered = [&] {
    const SmallPlans small;
    return DeriveText(source, Addr, Time, ReadPath::Fast);
  }();
  if (!fast.ok()) {
    if (fast.error().message() != general.error().message()) {
      return "the reads refuse for other reasons: fast \"" + fast.error().message() + "\", general \"" +
             general.error().message() + "\"";
    }
    if (gathered.ok() || gathered.error().message() != general.error().message()) {
      return "the fast read with small plans does not refuse as the general reader does: " +
             (gathered.ok() ? std::string("it derives") : gathered.error().message());
    }
    return std::nullopt;
  }
  if (fast.value() != general.value()) {
    return "the reads derive other bytes, " + FirstDifference(fast.value(), general.value());
  }
  if (!gathered.ok()) return "the fast read with small plans refuses: " + gathered.error().message();
  if (gathered.value() != general.value()) {
    return "the fast read with small plans derives other bytes, " +
           FirstDifference(gathered.value(), general.value());
  }
  return std::nullopt;
}

}  // namespace genesis::testing
