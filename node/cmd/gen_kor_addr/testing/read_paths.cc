#include "node/cmd/gen_kor_addr/testing/read_paths.h"

#include <cstddef>
#include <cstdint>

#include "json/read/raw_view.h"
#include "node/cmd/gen_kor_addr/genesis.h"
#include "utils/result.h"
#include "utils/threads.h"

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

// While this lives, every stretch of the source the read gives back,
// however short, is overwritten with zeros, so that a value that still
// points there shows.
class ZerosGivenBack {
 public:
  ZerosGivenBack() : releases_(json::read::Releases()) {
    json::read::Releases() = json::read::ReleasePlan{0, true};
  }
  ~ZerosGivenBack() { json::read::Releases() = releases_; }
  ZerosGivenBack(const ZerosGivenBack&) = delete;
  ZerosGivenBack& operator=(const ZerosGivenBack&) = delete;

 private:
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
  // Every thread from the first byte: the read-ahead, its search in chunks
  // of a few bytes, the split helper, sorters of every object out of
  // order, and the writer (which DeriveText does not start).
  const utils::Result<std::string> threaded = [&] {
    const ZerosGivenBack zeros;
    const utils::ThreadPlan plan = utils::ThreadPlan::Small(3);
    utils::Budget budget(plan.threads);
    return DeriveText(source, Addr, Time, ReadPath::Fast, utils::Threads{plan, &budget});
  }();
  if (!fast.ok()) {
    if (fast.error().message() != general.error().message()) {
      return "the reads refuse for other reasons: fast \"" + fast.error().message() + "\", general \"" +
             general.error().message() + "\"";
    }
    if (threaded.ok() || threaded.error().message() != general.error().message()) {
      return "the fast read with small plans does not refuse as the general reader does: " +
             (threaded.ok() ? std::string("it derives") : threaded.error().message());
    }
    return std::nullopt;
  }
  if (fast.value() != general.value()) {
    return "the reads derive other bytes, " + FirstDifference(fast.value(), general.value());
  }
  if (!threaded.ok()) return "the fast read with small plans refuses: " + threaded.error().message();
  if (threaded.value() != general.value()) {
    return "the fast read with small plans derives other bytes, " +
           FirstDifference(threaded.value(), general.value());
  }
  return std::nullopt;
}

}  // namespace genesis::testing
