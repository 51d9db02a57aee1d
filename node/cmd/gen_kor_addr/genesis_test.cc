#include "node/cmd/gen_kor_addr/genesis.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "node/cmd/gen_kor_addr/derived_file.h"
#include "node/cmd/gen_kor_addr/kor.h"
#include "node/cmd/gen_kor_addr/source_file.h"
#include "node/cmd/gen_kor_addr/testing/helpers.h"
#include "node/cmd/gen_kor_addr/testing/read_paths.h"
#include "utils/fd.h"
#include "utils/sanitizers.h"
#include "utils/testing/helpers.h"

#if defined(__linux__) && defined(MADV_POPULATE_READ)
// The errno that madvise(MADV_POPULATE_READ) fails with in this program
// when set (as the storage under a mapped file fails a read); 0: the
// system's own.
static std::atomic<int> populate_fails{0};

extern "C" int madvise(void* addr, std::size_t len, int advice) {
  using Real = int (*)(void*, std::size_t, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "madvise"));
  if (advice == MADV_POPULATE_READ && populate_fails != 0) {
    errno = populate_fails;
    return -1;
  }
  return real(addr, len, advice);
}
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(KOR_SANITIZED)
// Failures that this program's own calls meet when a seam is set (0: none),
// for the faults of a system that a test cannot make otherwise. (Not under
// a sanitizer, which has these calls itself.)
#define KOR_TEST_SEAMS 1
struct Seams {
  std::atomic<long> write_fails_at{0};  // the K-th write(2) to a descriptor above 2 fails with EIO
  std::atomic<long> writes{0};
  std::atomic<long long> written{0};    // bytes given to write(2) for descriptors above 2
  std::atomic<int> preadv2_fails{0};    // every preadv2(2) fails with this errno
  std::atomic<int> ftruncate_fails{0};  // every ftruncate(2) fails with this errno
  std::atomic<int> flock_first{0};      // the first flock(2) fails with this errno,
  std::atomic<int> flock_later{0};      // and every one after it with this
  std::atomic<long> flocks{0};
  std::atomic<int> pread_fails{0};          // every pread(2) fails with this errno
  std::atomic<std::size_t> malloc_size{0};  // the K-th malloc(3) of this size fails
  std::atomic<long> malloc_fails_at{0};
  std::atomic<long> mallocs{0};  // of that size so far
};
static Seams seams;

template <typename F>
static F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" ssize_t write(int fd, const void* data, std::size_t n) {
  static const auto real = Real<ssize_t (*)(int, const void*, std::size_t)>("write");
  if (fd > 2 && seams.write_fails_at != 0 && ++seams.writes == seams.write_fails_at) {
    errno = EIO;
    return -1;
  }
  if (fd > 2) seams.written += static_cast<long long>(n);
  return real(fd, data, n);
}

extern "C" ssize_t preadv2(int fd, const struct iovec* v, int count, off_t at, int flags) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv2");
  if (seams.preadv2_fails != 0) {
    errno = seams.preadv2_fails;
    return -1;
  }
  return real(fd, v, count, at, flags);
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto real = Real<int (*)(int, off_t)>("ftruncate");
  if (seams.ftruncate_fails != 0) {
    errno = seams.ftruncate_fails;
    return -1;
  }
  return real(fd, length);
}

extern "C" int flock(int fd, int operation) {  // NOLINT(readability-identifier-naming): the system's name
  static const auto real = Real<int (*)(int, int)>("flock");
  if (seams.flock_first != 0) {
    errno = ++seams.flocks == 1 ? seams.flock_first.load() : seams.flock_later.load();
    return -1;
  }
  return real(fd, operation);
}

extern "C" ssize_t pread(int fd, void* data, std::size_t n, off_t at) {
  static const auto real = Real<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
  if (seams.pread_fails != 0) {
    errno = seams.pread_fails;
    return -1;
  }
  return real(fd, data, n, at);
}

// glibc's own malloc, under the name it exports for this.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" void* __libc_malloc(std::size_t n);
extern "C" void* malloc(std::size_t n) {
  if (n != 0 && n == seams.malloc_size.load(std::memory_order_relaxed) &&
      ++seams.mallocs == seams.malloc_fails_at.load(std::memory_order_relaxed)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}
#endif

namespace genesis {
namespace {

using testing::Source;

constexpr std::string_view FixtureAddr = "P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688";
constexpr std::int64_t FixtureTime = 1700000000;

std::string TestdataPath(std::string_view name) {
  return std::string(GENESIS_TESTDATA_DIR) + "/" + std::string(name);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A worked example: a parent genesis with a staker that has "rewardAddress"
// and one that has not, a C-chain genesis with "genesisHash", "stateRoot"
// and a "chainId", texts that need escapes, 1.0, 1e-07, 1e+21 and an integer
// beyond the range of a double. The expected file holds the exact bytes
// that the derived file must have for it.
TEST(DeriveText, FixtureGivesItsExpectedFile) {
  const std::string source = ReadFile(TestdataPath("genesis_mainnet.json"));
  const std::string expected = ReadFile(TestdataPath("kor_genesis_valid.start-1700000000.json"));
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(expected.empty());

  utils::Result<std::string> r = DeriveText(source, FixtureAddr, FixtureTime);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value(), expected);
  EXPECT_EQ(testing::ReadPathsDisagree(source), std::nullopt);
}

// The small cases use another address and time than the fixture, so that a
// built-in address or clock in the derivation shows.
constexpr std::string_view TestAddr = "P-kor1testaddr";
constexpr std::int64_t TestTime = 1234567890;

// The derived document for TestAddr and TestTime, given the file text of its
// "cChainGenesis" value (between the quotation marks, escapes included) and
// of its "initialStakers" value (at the indentation of a top-level member).
std::string Doc(std::string_view cc, std::string_view stakers) {
  std::string s = R"({
  "allocations": [
    {
      "ethAddr": "0x9011E888251AB053B7bD1cdB598Db4f9DEd94714",
      "initialAmount": 0,
      "mavAddr": "P-kor1testaddr",
      "unlockSchedule": [
        {
          "amount": 100000000000000000,
          "locktime": 0
        }
      ]
    }
  ],
  "cChainGenesis": ")";
  s += cc;
  s += R"(",
  "initialStakeDuration": 31536000,
  "initialStakeDurationOffset": 5400,
  "initialStakedFunds": [
    "P-kor1testaddr"
  ],
  "initialStakers": )";
  s += stakers;
  s += R"(,
  "message": "Kor Mainnet",
  "networkID": 200200,
  "startTime": 1234567890
})";
  return s;
}

// `head`, `levels` nested empty arrays, `tail`.
std::string Nested(std::string_view head, std::size_t levels, std::string_view tail) {
  std::string s(head);
  s.append(levels, '[');
  s.append(levels, ']');
  s.append(tail);
  return s;
}

constexpr std::string_view MinimalCC = R"({\"config\":{\"chainId\":200200}})";

TEST(DeriveText, SmallSources) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no stakers", R"({"initialStakers":[],"cChainGenesis":"{\"config\":{}}"})", Doc(MinimalCC, "[]")},
      {"an empty key goes before a key of one byte",
       R"({"initialStakers":[{"!":1,"":2}],"cChainGenesis":"{\"config\":{}}"})", Doc(MinimalCC, R"([
    {
      "": 2,
      "!": 1,
      "rewardAddress": "P-kor1testaddr"
    }
  ])")},
      {"keys alike but for their last byte, in stakers one after another, each kept",
       R"({"initialStakers":[{"abcd@":1},{"abcd\u0000":2}],"cChainGenesis":"{\"config\":{}}"})",
       Doc(MinimalCC, R"([
    {
      "abcd@": 1,
      "rewardAddress": "P-kor1testaddr"
    },
    {
      "abcd\u0000": 2,
      "rewardAddress": "P-kor1testaddr"
    }
  ])")},
      {"a staker without rewardAddress gets one",
       R"({"initialStakers":[{"nodeID":"NodeID-A","delegationFee":20000}],)"
       R"("cChainGenesis":"{\"config\":{}}"})",
       Doc(MinimalCC, R"([
    {
      "delegationFee": 20000,
      "nodeID": "NodeID-A",
      "rewardAddress": "P-kor1testaddr"
    }
  ])")},
      {"rewardAddress replaced whatever its kind, other members (nested "
       "ones too) kept, order of stakers kept",
       R"({"initialStakers":[)"
       R"({"rewardAddress":"X-mav1old","nodeID":"NodeID-Z",)"
       R"("zeta":[1,{"b":null,"a":true}],"empty":{},"none":[],)"
       R"("signer":{"rewardAddress":"X-nested"}},)"
       R"({"nodeID":"NodeID-A"},)"
       R"({"nodeID":"NodeID-M","rewardAddress":null}],)"
       R"("cChainGenesis":"{\"config\":{}}"})",
       Doc(MinimalCC, R"([
    {
      "empty": {},
      "nodeID": "NodeID-Z",
      "none": [],
      "rewardAddress": "P-kor1testaddr",
      "signer": {
        "rewardAddress": "X-nested"
      },
      "zeta": [
        1,
        {
          "a": true,
          "b": null
        }
      ]
    },
    {
      "nodeID": "NodeID-A",
      "rewardAddress": "P-kor1testaddr"
    },
    {
      "nodeID": "NodeID-M",
      "rewardAddress": "P-kor1testaddr"
    }
  ])")},
      {"other members of the source do not appear",
       R"({"networkID":1,"allocations":[{"ethAddr":"0x1","initialAmount":5}],)"
       R"("startTime":1599696000,"initialStakeDuration":1,)"
       R"("initialStakeDurationOffset":54000,"initialStakedFunds":["X-old"],)"
       R"("message":"parent","foo":{"bar":1},"rewardAddress":"X-old",)"
       R"("initialStakers":[],"cChainGenesis":"{\"config\":{}}"})",
       Doc(MinimalCC, "[]")},
      {"of a repeated initialStakers the last one counts",
       R"({"initialStakers":[{"nodeID":"first"}],"initialStakers":[],)"
       R"("cChainGenesis":"{\"config\":{}}"})",
       Doc(MinimalCC, "[]")},
      {"chainId added, nested config members kept",
       R"({"initialStakers":[],"cChainGenesis":"{\"alloc\":{},)"
       R"(\"config\":{\"homesteadBlock\":0,\"feeConfig\":{\"minBaseFee\":)"
       R"(25000000000,\"gasLimit\":8000000},\"daoForkSupport\":true},)"
       R"(\"nonce\":\"0x0\"}"})",
       Doc(R"({\"alloc\":{},\"config\":{\"chainId\":200200,)"
           R"(\"daoForkSupport\":true,\"feeConfig\":{\"gasLimit\":8000000,)"
           R"(\"minBaseFee\":25000000000},\"homesteadBlock\":0},)"
           R"(\"nonce\":\"0x0\"})",
           "[]")},
      {"chainId replaced",
       R"({"initialStakers":[],)"
       R"("cChainGenesis":"{\"config\":{\"zz\":1,\"chainId\":43114}}"})",
       Doc(R"({\"config\":{\"chainId\":200200,\"zz\":1}})", "[]")},
      {"chainId of another kind replaced",
       R"({"initialStakers":[],)"
       R"("cChainGenesis":"{\"config\":{\"chainId\":\"0xa86a\"}}"})",
       Doc(MinimalCC, "[]")},
      {"genesisHash and stateRoot removed at the top level only",
       R"({"initialStakers":[],"cChainGenesis":"{\"stateRoot\":\"0x2\",)"
       R"(\"config\":{\"genesisHash\":\"in config\"},\"genesisHash\":\"0x1\",)"
       R"(\"alloc\":{\"0xab\":{\"stateRoot\":\"in alloc\"}}}"})",
       Doc(R"({\"alloc\":{\"0xab\":{\"stateRoot\":\"in alloc\"}},)"
           R"(\"config\":{\"chainId\":200200,\"genesisHash\":\"in config\"}})",
           "[]")},
      // Each byte of the quoted text at which no well-formed UTF-8 begins
      // (FF, and E2 82 cut short by the reverse solidus) is read as U+FFFD
      // and written as that character.
      {"ill-formed UTF-8 in the C-chain genesis",
       "{\"initialStakers\":[],\"cChainGenesis\":\"{\\\"config\\\":{},\\\"a\\\":\\\"\xFF\xE2\x82\\\"}\"}",
       Doc("{\\\"a\\\":\\\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\\",\\\"config\\\":{\\\"chainId\\\":200200}}",
           "[]")},
      {"C-chain genesis nested to the limit",
       Nested(R"({"initialStakers":[],"cChainGenesis":"{\"config\":{},\"x\":)", 9999, R"(}"})"),
       Doc(Nested(R"({\"config\":{\"chainId\":200200},\"x\":)", 9999, "}"), "[]")},
      // The quoted text is read with its whitespace and escapes, written
      // compact with the writer's escapes, and that text escaped once more.
      {"C-chain genesis made compact and escaped twice",
       R"({"initialStakers":[],"cChainGenesis":)"
       R"("{ \"note\" : \"a<b>&c\\u00e9\\/\" ,\n \"config\" : { } }"})",
       Doc(R"({\"config\":{\"chainId\":200200},)"
           R"(\"note\":\"a\\u003cb\\u003e\\u0026cé/\"})",
           "[]")},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    utils::Result<std::string> r = DeriveText(tc.source, TestAddr, TestTime);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value(), tc.expected);
    EXPECT_EQ(testing::ReadPathsDisagree(tc.source), std::nullopt);
  }
}

// Members as a C-chain genesis holds them, each \"key\":value, in the order
// given.
std::string HeldMembers(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string s;
  for (const auto& [key, value] : members) {
    if (!s.empty()) s += ',';
    s.append("\\\"").append(key).append("\\\":").append(value);
  }
  return s;
}

// The same members as the derived file holds them: in byte order of their
// keys (std::map orders std::string so), of a repeated key the last, each
// value as the writer puts it (given in `written`).
std::string WrittenMembers(const std::vector<std::pair<std::string, std::string>>& members) {
  std::map<std::string, std::string> sorted;
  for (const auto& [key, value] : members) sorted[key] = value;
  std::string s;
  for (const auto& [key, value] : sorted) {
    if (!s.empty()) s += ',';
    s.append("\\\"").append(key).append("\\\":").append(value);
  }
  return s;
}

// Members "0" to "n-1" (plus `extra` after them), each with `value`.
std::vector<std::pair<std::string, std::string>> Numbered(std::size_t n, std::string_view value) {
  std::vector<std::pair<std::string, std::string>> m;
  for (std::size_t i = 0; i < n; ++i) m.emplace_back(std::to_string(i), std::string(value));
  return m;
}

// Objects of 64 members and more are read in a way of their own in the
// C-chain genesis; the derived file must not show it. Each case has a
// member "config" or "a" with `members` (as written in the source, and as
// the writer puts their values), and `before` in front of the C-chain
// genesis in the source.
TEST(DeriveText, LargeObjectsInTheCChainGenesis) {
  using Members = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    bool config;      // the members are those of "config", else of "a"
    Members source;   // as in the source
    Members written;  // the same, values as written
  };
  auto with = [](Members m, std::initializer_list<std::pair<std::string, std::string>> more, bool front) {
    if (front) {
      m.insert(m.begin(), more.begin(), more.end());
    } else {
      m.insert(m.end(), more.begin(), more.end());
    }
    return m;
  };
  // A key given twice: first, among n other members, last.
  auto repeated = [&](std::size_t n, std::string_view first, std::string_view last) {
    return with(with(Numbered(n, "0"), {{"k", std::string(first)}}, true), {{"k", std::string(last)}}, false);
  };
  // Far apart, each member kept as a tree (an array holding 1.0 is not as
  // the writer puts it): so many that the trees fill several blocks of
  // memory, which need not lie in the order they were taken.
  auto trees = [](std::size_t n, std::size_t first, std::size_t last, bool written) {
    Members m = Numbered(n, written ? "[1]" : "[1.0]");
    m.insert(m.begin() + static_cast<std::ptrdiff_t>(last), {"k", written ? "[2]" : "[2.0]"});
    m.insert(m.begin() + static_cast<std::ptrdiff_t>(first), {"k", written ? "[1]" : "[1.0]"});
    return m;
  };

  std::vector<Case> cases = {
      {"config of 63 members", true, Numbered(63, "0"), Numbered(63, "0")},
      {"config of 64 members", true, Numbered(64, "0"), Numbered(64, "0")},
      {"config of 65 members", true, Numbered(65, "0"), Numbered(65, "0")},
      {"config of 63 members and a repeat", true, with(Numbered(63, "0"), {{"5", "1"}}, false),
       with(Numbered(63, "0"), {{"5", "1"}}, false)},
      {"config of 64 with chainId", true, with(Numbered(63, "0"), {{"chainId", "1"}}, false),
       Numbered(63, "0")},
      {"63 members, the earlier copy not as written", false, repeated(61, "1.0", "2"),
       repeated(61, "1", "2")},
      {"64 members, the earlier copy not as written", false, repeated(62, "1.0", "2"),
       repeated(62, "1", "2")},
      {"63 members, the later copy not as written", false, repeated(61, "1", "2.0"), repeated(61, "1", "2")},
      {"64 members, the later copy not as written", false, repeated(62, "1", "2.0"), repeated(62, "1", "2")},
      {"64 members, both copies as written", false, repeated(62, "1", "2"), repeated(62, "1", "2")},
      {"both copies kept as trees, far apart", false, trees(12000, 4000, 8000, false),
       trees(12000, 4000, 8000, true)},
      {"both copies kept as trees, further apart", false, trees(60000, 6000, 59999, false),
       trees(60000, 6000, 59999, true)},
  };
  for (const std::string& before : {std::string(), "\"allocations\":\"" + std::string(200000, 'x') + "\","}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(tc.name + (before.empty() ? "" : ", after a long string"));
      std::string held = "{";
      held += HeldMembers(tc.source);
      held += '}';
      const std::string source =
          "{" + before + R"("initialStakers":[],"cChainGenesis":")" +
          (tc.config ? "{\\\"config\\\":" + held + "}" : "{\\\"a\\\":" + held + ",\\\"config\\\":{}}") +
          "\"}";
      Members config_written = tc.config ? tc.written : Members{};
      config_written.emplace_back("chainId", "200200");
      std::string cc = "{";
      if (!tc.config) cc += "\\\"a\\\":{" + WrittenMembers(tc.written) + "},";
      cc += "\\\"config\\\":{" + WrittenMembers(config_written) + "}}";
      utils::Result<std::string> r = DeriveText(source, TestAddr, TestTime);
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r.value(), Doc(cc, "[]"));
      EXPECT_EQ(testing::ReadPathsDisagree(source), std::nullopt);
    }
  }
}

TEST(DeriveText, MalformedSourcesNameTheMemberAndReason) {
  struct Case {
    const char* name;
    std::string source;
    std::string message;  // the whole message
  };
  const std::string cc = R"("cChainGenesis":"{\"config\":{}}")";
  const std::string config = R"({\"config\":{}})";
  const std::vector<Case> cases = {
      {"empty text", "", "not valid JSON: the text is empty"},
      {"a byte order mark before the text", "\xEF\xBB\xBF" + Source("[]", config),
       "not valid JSON: it begins with a byte order mark (EF BB BF), which a JSON text may not have; "
       "save it without one"},
      {"a byte order mark alone", "\xEF\xBB\xBF",
       "not valid JSON: it begins with a byte order mark (EF BB BF), which a JSON text may not have; "
       "save it without one"},
      {"missing colon, on line 3", "{\n  \"a\": 1,\n  \"b\" 2\n}",
       "not valid JSON: line 3, column 7: expected ':' after object key"},
      {"trailing comma", R"({"initialStakers":[],})",
       "not valid JSON: line 1, column 22: expected '\"' to begin an object key"},
      {"text after the document", "{} {}",
       "not valid JSON: line 1, column 4: unexpected text after the JSON value"},
      {"cut short in a key", Source("[]", config).substr(0, 30),
       "not valid JSON: the text ends after 30 bytes (line 1, column 31), before it is complete "
       "(unterminated text); it may have been cut short"},
      {"cut short after a member, on line 2", "{\"initialStakers\": [],\n  \"a\": 1",
       "not valid JSON: the text ends after 31 bytes (line 2, column 9), before it is complete "
       "(expected ',' or '}' after object member); it may have been cut short"},
      {"raw NUL in the C-chain genesis", Source("[]", std::string(R"({\"config\":{)") + '\0' + "}}"),
       "not valid JSON: line 1, column 52: control character in text (must be escaped)"},
      {"top level an array", "[]", "the top level is an array, not an object"},
      {"top level null", "null", "the top level is null, not an object"},
      {"top level a text", R"("{}")", "the top level is a text, not an object"},
      {"top level a number", "7", "the top level is a number, not an object"},
      {"initialStakers missing", "{" + cc + "}", "\"initialStakers\" is missing"},
      {"initialStakers a number", R"({"initialStakers":3,)" + cc + "}",
       "\"initialStakers\" must be an array of objects (it is a number)"},
      {"initialStakers null", R"({"initialStakers":null,)" + cc + "}",
       "\"initialStakers\" must be an array of objects (it is null)"},
      {"initialStakers an object", R"({"initialStakers":{},)" + cc + "}",
       "\"initialStakers\" must be an array of objects (it is an object)"},
      {"second staker a number", R"({"initialStakers":[{},5,{}],)" + cc + "}",
       "\"initialStakers\" must be an array of objects "
       "(element 2 is a number)"},
      {"first bad staker named", R"({"initialStakers":[{},{},[],1],)" + cc + "}",
       "\"initialStakers\" must be an array of objects "
       "(element 3 is an array)"},
      {"only staker null", R"({"initialStakers":[null],)" + cc + "}",
       "\"initialStakers\" must be an array of objects (element 1 is null)"},
      {"cChainGenesis missing", R"({"initialStakers":[]})", "\"cChainGenesis\" is missing"},
      {"cChainGenesis a number", R"({"initialStakers":[],"cChainGenesis":1})",
       "\"cChainGenesis\" must be a text holding a JSON object "
       "(it is a number)"},
      {"cChainGenesis an object, not a text", R"({"initialStakers":[],"cChainGenesis":{"config":{}}})",
       "\"cChainGenesis\" must be a text holding a JSON object "
       "(it is an object)"},
      {"cChainGenesis not valid JSON", R"({"initialStakers":[],"cChainGenesis":"{\"config\":}"})",
       "\"cChainGenesis\" is not valid JSON: line 1, column 11: expected a value"},
      {"cChainGenesis empty text", R"({"initialStakers":[],"cChainGenesis":""})",
       "\"cChainGenesis\" is not valid JSON: line 1, column 1: unexpected end of input: expected a value"},
      {"cChainGenesis cut short", Source("[]", R"({\"config\":{})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 13: unexpected end of input: "
       "expected ',' or '}' after object member"},
      {"cChainGenesis with an escape cut short", Source("[]", R"({\"config\":{},\"a\":\"\\u12\"})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 23: expected four hexadecimal digits after \\u"},
      {"cChainGenesis followed by a reverse solidus", Source("[]", R"({\"config\":{}}\\)"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 14: unexpected text after the JSON value"},
      {"cChainGenesis followed by an escaped NUL", Source("[]", config + "\\u0000"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 14: unexpected text after the JSON value"},
      {"cChainGenesis one level too deep", Source("[]", Nested(R"({\"config\":{},\"x\":)", 10000, "}")),
       "\"cChainGenesis\" is not valid JSON: line 1, column 10017: arrays and objects nested deeper than "
       "10000 "
       "levels"},
      {"cChainGenesis holding a number", Source("[]", "1"),
       "\"cChainGenesis\" must be a text holding a JSON object (it holds a number)"},
      {"cChainGenesis holding a text", Source("[]", R"(\"{}\")"),
       "\"cChainGenesis\" must be a text holding a JSON object (it holds a text)"},
      {"cChainGenesis holding an array", R"({"initialStakers":[],"cChainGenesis":"[{\"config\":{}}]"})",
       "\"cChainGenesis\" must be a text holding a JSON object "
       "(it holds an array)"},
      {"cChainGenesis holding null", R"({"initialStakers":[],"cChainGenesis":"null"})",
       "\"cChainGenesis\" must be a text holding a JSON object "
       "(it holds null)"},
      {"config missing", R"({"initialStakers":[],"cChainGenesis":"{\"chainId\":1}"})",
       "\"cChainGenesis\" must have \"config\" as an object (it is missing)"},
      {"config an array", R"({"initialStakers":[],"cChainGenesis":"{\"config\":[]}"})",
       "\"cChainGenesis\" must have \"config\" as an object (it is an array)"},
      {"config null", R"({"initialStakers":[],"cChainGenesis":"{\"config\":null}"})",
       "\"cChainGenesis\" must have \"config\" as an object (it is null)"},
      {"config a text holding an object", R"({"initialStakers":[],"cChainGenesis":"{\"config\":\"{}\"}"})",
       "\"cChainGenesis\" must have \"config\" as an object (it is a text)"},
      // A reverse solidus that begins no \" where a string belongs: in the
      // C-chain genesis, a / there.
      {"cChainGenesis with a value that begins with \\/", Source("[]", R"({\"a\":\/x\",\"config\":{}})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 6: expected a value"},
      {"cChainGenesis with a key that begins with \\/", Source("[]", R"({\/x\":1,\"config\":{}})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 2: expected '\"' to begin an object key"},
      // Containers closed by the bracket of the one around them, at the
      // depth from which canonical texts are kept.
      {"cChainGenesis with an object closed by ]",
       Source("[]", R"({\"a\":{\"b\":[{\"x\":1]]},\"config\":{}})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 18: expected ',' or '}' after object member"},
      {"cChainGenesis with an object in an object closed by ]",
       Source("[]", R"({\"a\":{\"b\":{\"k\":{\"x\":1]}},\"config\":{}})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 22: expected ',' or '}' after object member"},
      {"cChainGenesis with an object closed by ] after an empty array",
       Source("[]", R"({\"a\":{\"b\":{\"k\":[]]},\"config\":{}})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 18: expected ',' or '}' after object member"},
      {"cChainGenesis with an array closed by }",
       Source("[]", R"({\"a\":{\"b\":{\"k\":[1}}},\"config\":{}})"),
       "\"cChainGenesis\" is not valid JSON: line 1, column 18: expected ',' or ']' after array element"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    utils::Result<std::string> r = DeriveText(tc.source, TestAddr, TestTime);
    ASSERT_FALSE(r.ok()) << r.value();
    EXPECT_EQ(r.error().message(), tc.message);
    EXPECT_EQ(testing::ReadPathsDisagree(tc.source), std::nullopt);
  }
}

// Parent genesis texts of the shapes that the fast read treats in ways of
// its own: objects of around and above 64 members, repeated keys near and
// far apart, values as the writer puts them and not, containers kept as
// their text, a "config" of any size, keys of "0x" and hexadecimal digits,
// and a long string before the C-chain genesis. The same for a seed.
class ParentGenerator {
 public:
  explicit ParentGenerator(std::uint32_t seed) : seed_(seed) {}

  std::string Parent() {
    std::string cc = "{";
    const std::size_t members = Below(4);
    for (std::size_t i = 0; i < members; ++i) cc += Key() + ":" + Object(1) + ",";
    if (Below(3) == 0) cc += "\"genesisHash\":\"0x1\",";
    if (Below(3) == 0) cc += "\"stateRoot\":" + Value(2) + ",";
    cc += "\"config\":" + Object(1);
    if (Below(4) == 0) cc += ",\"config\":" + Object(1);  // a repeat: the later one counts
    cc += "}";
    std::string s = "{";
    if (Below(4) == 0) s += "\"allocations\":\"" + std::string(Below(300000), 'x') + "\",";
    s += "\"initialStakers\":[";
    const std::size_t stakers = Below(4);
    for (std::size_t i = 0; i < stakers; ++i) {
      if (i > 0) s += ',';
      s += Below(2) == 0 ? Object(3) : Staker();
    }
    s += "],\"cChainGenesis\":\"";
    for (char c : cc) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    return s + "\"}";
  }

 private:
  std::size_t Below(std::size_t n) {
    seed_ = seed_ * 1103515245 + 12345;
    return (seed_ >> 8) % n;
  }

  // A staker as a node writes one, indented, its keys as in every other
  // staker, some texts escaped; or with keys of its own.
  std::string Staker() {
    static constexpr std::string_view Texts[] = {"NodeID-A1", R"(a\u00e9\n\"b\")", "", R"(\/\/x)", "0x1f"};
    const auto text = [&] { return "\"" + std::string(Texts[Below(std::size(Texts))]) + "\""; };
    std::string s = "{\n      \"nodeID\": " + text() + ",\n      \"rewardAddress\": " + text() +
                    ",\n      \"delegationFee\": " + std::to_string(Below(100000)) + ",\n      \"signer\": {";
    s += "\n        \"publicKey\": " + text() + ",\n        \"proofOfPossession\": " + text() + "\n      }";
    if (Below(2) == 0)
      s += ",\n      " + Key() + ": [" + Value(4) + ", " + text() + ", {" + Key() + ": null}]";
    return s + "\n    }";
  }

  std::string Key() {
    static constexpr std::string_view Keys[] = {"k",   "chainId", "a",       "ab", "b",
                                                "0x1", "0x",      "balance", "a<b"};
    switch (Below(4)) {
      case 0: return "\"" + std::string(Keys[Below(std::size(Keys))]) + "\"";
      case 1: return "\"0x" + std::to_string(Below(40)) + "\"";
      case 2: return "\"" + std::to_string(Below(80)) + "\"";
      default: return "\"" + std::string(1 + Below(12), static_cast<char>('a' + Below(3))) + "\"";
    }
  }

  std::string Object(int depth) {
    static constexpr std::size_t Sizes[] = {0, 1, 2, 5, 62, 63, 64, 65, 66, 100, 300};
    if (depth <= 2 && Below(3) == 0) return OrderedObject(depth);
    const std::size_t n = depth > 2 ? Below(3) : Sizes[Below(std::size(Sizes))];
    std::string s = Below(8) == 0 ? "{ " : "{";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) s += ',';
      s += Key() + ":" + Value(depth + 1);
    }
    return s + "}";
  }

  // An object as a writer that sorts its keys gives it: keys in ascending
  // byte order, each once, some the beginning of the next ("a", "ab");
  // either all "0x" and hexadecimal digits or of any kind; its values all
  // canonical or not. Or so but for its end: the last key given again (the
  // later value wins), or the last two keys swapped.
  std::string OrderedObject(int depth) {
    static constexpr std::size_t Sizes[] = {0, 1, 2, 5, 31, 32, 33, 62, 63, 64, 65, 66, 100, 300, 700};
    static constexpr std::string_view CanonicalValues[] = {
        "0", "1", "true", "null", "\"x\"", "{}", "[1,2]", R"({"balance":"0x1","nonce":0})"};
    const std::size_t n = Sizes[Below(std::size(Sizes))];
    const bool hex = Below(2) == 0;
    const bool canonical = Below(2) == 0;
    std::set<std::string> keys;
    for (std::size_t tries = 0; keys.size() < n && tries < 4 * n; ++tries) {
      std::string k;
      if (hex) {
        k = "0x";
        for (std::size_t i = 1 + Below(40); i > 0; --i) k += "0123456789abcdef"[Below(16)];
      } else if (Below(2) == 0) {
        k = Key();
        k = k.substr(1, k.size() - 2);
      } else {
        k = std::string(1 + Below(3), static_cast<char>('a' + Below(3))) + std::to_string(Below(1000));
      }
      keys.insert(k);
      if (keys.size() < n && Below(4) == 0) keys.insert(k + (hex ? "0" : "b"));
    }
    std::vector<std::string> order(keys.begin(), keys.end());
    switch (Below(4)) {
      case 0:
        if (!order.empty()) order.push_back(order.back());
        break;
      case 1:
        if (order.size() >= 2) std::swap(order[order.size() - 2], order.back());
        break;
      default: break;
    }
    std::string s = !canonical && Below(4) == 0 ? "{ " : "{";
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0) s += ',';
      s += "\"" + order[i] + "\":";
      s += canonical ? std::string(CanonicalValues[Below(std::size(CanonicalValues))]) : Value(depth + 1);
    }
    return s + "}";
  }

  std::string Value(int depth) {
    static constexpr std::string_view Scalars[] = {"0",     "1",       "1.0",  "2.50",
                                                   "-0",    "1e2",     "true", "null",
                                                   "\"x\"", "\"<&>\"", "\"\"", "123456789012345678901"};
    if (depth < 4) {
      switch (Below(5)) {
        case 0: return Object(depth);
        case 1: {
          std::string s = "[";
          const std::size_t n = Below(4);
          for (std::size_t i = 0; i < n; ++i) s += (i > 0 ? "," : "") + Value(depth + 1);
          return s + "]";
        }
        default: break;
      }
    }
    return std::string(Scalars[Below(std::size(Scalars))]);
  }

  std::uint32_t seed_;
};

// The fast read of the parent against the general reader alone, on parents
// that reach every threshold of the fast read: seeds 1 to 400, a hundred to
// a test, so that they run side by side.
class FastReadSeeds : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FastReadSeeds, GiveWhatTheGeneralReaderGives) {
  const std::uint32_t first = GetParam();
  for (std::uint32_t seed = first; seed < first + 100; ++seed) {
    ParentGenerator parents(seed);
    const std::string source = parents.Parent();
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(testing::ReadPathsDisagree(source), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(DeriveText, FastReadSeeds, ::testing::Values(1u, 101u, 201u, 301u));

TEST(ExpandHome, InsertsHomeUnchanged) {
  struct Case {
    const char* name;
    std::string_view path;
    const char* home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"source", kor::SourcePath, "/home/a", "/home/a/work/mav/mainnet/genesis_mainnet.json"},
      {"derived", kor::DerivedPath, "/home/a", "/home/a/work/mav/mainnet/kor_genesis_valid.json"},
      {"empty home", kor::SourcePath, "", "/work/mav/mainnet/genesis_mainnet.json"},
      {"no home", kor::SourcePath, nullptr, "/work/mav/mainnet/genesis_mainnet.json"},
      {"no home, derived", kor::DerivedPath, nullptr, "/work/mav/mainnet/kor_genesis_valid.json"},
      {"a dollar sign in home is not expanded again", kor::SourcePath, "/x/$HOME",
       "/x/$HOME/work/mav/mainnet/genesis_mainnet.json"},
      {"another variable in home", kor::SourcePath, "$X", "$X/work/mav/mainnet/genesis_mainnet.json"},
      {"slashes neither joined nor cleaned", kor::SourcePath, "/a//b/",
       "/a//b//work/mav/mainnet/genesis_mainnet.json"},
      {"relative home", kor::SourcePath, "rel/./h", "rel/./h/work/mav/mainnet/genesis_mainnet.json"},
      {"spaces in home", kor::SourcePath, "/Users/A B", "/Users/A B/work/mav/mainnet/genesis_mainnet.json"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(kor::ExpandHome(tc.path, tc.home), tc.expected);
  }
}

// A scratch folder, removed after each test.
class GenesisFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "genesis_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Waits until files made just now have times two seconds old, so that
  // the times prove them unchanged and a source of them is mapped.
  static void LetTimesAge() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }
  // Makes first.json and second.json in dir_, each a JSON array of 2 MiB,
  // and lets their times age.
  void MakeTwoMappedSources(std::string& first, std::string& second) const {
    first = dir_ + "/first.json";
    second = dir_ + "/second.json";
    std::string text(std::size_t{2} << 20, ' ');
    text.front() = '[';
    text.back() = ']';
    std::ofstream(first, std::ios::binary) << text;
    std::ofstream(second, std::ios::binary) << text;
    LetTimesAge();
  }
  std::string dir_;
};

TEST_F(GenesisFiles, ReadDeriveWriteGivesTheExpectedFile) {
  utils::Result<SourceText> src = ReadSource(TestdataPath("genesis_mainnet.json"));
  ASSERT_TRUE(src.ok()) << src.error().message();
  utils::Result<Derived> doc = Derive(std::move(src.value()), FixtureAddr, FixtureTime);
  ASSERT_TRUE(doc.ok()) << doc.error().message();

  const std::string out = dir_ + "/kor_genesis_valid.json";
  // A longer file in its place is cut to the new length.
  {
    std::ofstream old(out, std::ios::binary);
    old << std::string(10000, 'x');
  }
  utils::Result<std::monostate> w = WriteDerived(doc.value(), out);
  ASSERT_TRUE(w.ok()) << w.error().message();
  EXPECT_EQ(ReadFile(out), ReadFile(TestdataPath("kor_genesis_valid.start-1700000000.json")));
}

// A mapped source whose stakers hold long escaped texts, placed so that
// where decoding leaves off and where each escaped text ends fall on, just
// before and just after page boundaries, of 4 KiB and 16 KiB pages alike:
// the pages that decoding gives back hold none of the decoded bytes, and
// the derived file has every byte of every text.
TEST_F(GenesisFiles, MappedSourceKeepsEveryByteAroundPageBoundaries) {
  constexpr std::size_t Page = 16384;
  constexpr std::size_t Long = 230000;  // escapes of six bytes decoding to one
  const auto mod = [](std::ptrdiff_t v) {
    return static_cast<std::size_t>(
        (v % static_cast<std::ptrdiff_t>(Page) + static_cast<std::ptrdiff_t>(Page)) %
        static_cast<std::ptrdiff_t>(Page));
  };
  struct Place {
    std::size_t decoded_end;  // modulo Page: one past the last decoded byte
    std::size_t text_end;     // modulo Page: the closing quotation mark
  };
  const Place places[] = {{1, Page - 2}, {0, Page - 1}, {Page - 1, 0}, {2, 1}, {1, 2}};
  std::string source = R"({"initialStakers":[{)";
  std::vector<std::string> decoded;
  for (std::size_t i = 0; i < std::size(places); ++i) {
    source.append(i > 0 ? ",\"s" : "\"s").append(std::to_string(i)).append("\":\"");
    const std::size_t start = source.size();
    const std::size_t short_escapes =
        mod(static_cast<std::ptrdiff_t>(places[i].text_end) -
            static_cast<std::ptrdiff_t>(places[i].decoded_end) - static_cast<std::ptrdiff_t>(5 * Long));
    const std::size_t plain = mod(static_cast<std::ptrdiff_t>(places[i].decoded_end) -
                                  static_cast<std::ptrdiff_t>(start + short_escapes + Long));
    source.append(plain, 'x');
    for (std::size_t j = 0; j < short_escapes; ++j) source.append("\\/");
    for (std::size_t j = 1; j < Long; ++j) source.append("\\u0041");
    source.append("\\u005A");
    ASSERT_EQ((start + plain + short_escapes + Long) % Page, places[i].decoded_end);
    ASSERT_EQ(source.size() % Page, places[i].text_end);
    source.append("\"");
    decoded.push_back(std::string(plain, 'x') + std::string(short_escapes, '/') + std::string(Long - 1, 'A') +
                      "Z");
  }
  source.append(R"(}],"cChainGenesis":"{\"config\":{}}"})");
  const std::string path = dir_ + "/genesis_mainnet.json";
  {
    std::ofstream out(path, std::ios::binary);
    out << source;
  }
  LetTimesAge();

  utils::Result<SourceText> src = ReadSource(path);
  ASSERT_TRUE(src.ok()) << src.error().message();
  if (src.value().data.get_deleter().mapped == 0)
    GTEST_SKIP() << "the source is not mapped on this file system";
  utils::Result<Derived> doc = Derive(std::move(src.value()), TestAddr, TestTime);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string text = doc.value().Text();
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string member =
        std::string("\"s").append(std::to_string(i)).append("\": \"").append(decoded[i]).append("\"");
    EXPECT_NE(text.find(member), std::string::npos);
  }
  utils::Result<std::string> general = DeriveText(source, TestAddr, TestTime, ReadPath::General);
  ASSERT_TRUE(general.ok()) << general.error().message();
  EXPECT_TRUE(text == general.value());
}

TEST_F(GenesisFiles, ReadErrorsNameThePathAndReason) {
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing file", dir_ + "/genesis_mainnet.json",
       "cannot read " + dir_ +
           "/genesis_mainnet.json: "
           "No such file or directory"},
      {"missing folder", dir_ + "/no/genesis_mainnet.json",
       "cannot read " + dir_ +
           "/no/genesis_mainnet.json: "
           "No such file or directory"},
      {"a folder", dir_, "cannot read " + dir_ + ": Is a directory"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    utils::Result<SourceText> r = ReadSource(tc.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), tc.message);
  }
}

// A source that is not a regular file has no size to go by: what a pipe
// brings is read by growing the buffer, several times over here.
TEST_F(GenesisFiles, ReadsAPipeWhole) {
  const std::string fifo = dir_ + "/genesis_mainnet.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // About 1.3 MB, every line different, so that bytes lost, repeated or
  // moved in the buffer show.
  std::string text = "{\"initialStakers\":[";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) text += ',';
    text += "{\"nodeID\":\"NodeID-" + std::to_string(i * 7919 % 100003) + "\"}";
  }
  text += "],\"cChainGenesis\":\"{\\\"config\\\":{}}\"}";
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    // In pieces of odd sizes, as a pipe may hand them over.
    for (std::size_t at = 0; at < text.size(); at += 4099)
      out << std::string_view(text).substr(at, 4099) << std::flush;
  });
  utils::Result<SourceText> r = ReadSource(fifo);
  writer.join();
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r.value().size, text.size());
  EXPECT_TRUE(std::string_view(r.value().data.get(), r.value().size) == text);
  utils::Result<Derived> doc = Derive(std::move(r.value()), TestAddr, TestTime);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(doc.value().Text(), DeriveText(text, TestAddr, TestTime).value());
}

TEST_F(GenesisFiles, ReadRefusesASourceThatIsNotJsonFromTheStart) {
  // Longer than what is read before the first check; NUL bytes throughout.
  const std::string path = dir_ + "/genesis_mainnet.json";
  std::ofstream(path, std::ios::binary) << std::string(std::size_t{1} << 20, '\0');
  utils::Result<SourceText> r = ReadSource(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), path + ": not valid JSON: line 1, column 1: expected a value");

  // The same bytes after a valid beginning are found by the reading of the
  // whole text, later.
  std::ofstream(path, std::ios::binary)
      << "[" << std::string(std::size_t{1} << 20, ' ') << std::string(10, '\0');
  EXPECT_TRUE(ReadSource(path).ok());
}

#if defined(__linux__)
std::atomic<bool> interrupted{false};
extern "C" void NoteInterrupt(int) { interrupted = true; }

// The state letter of thread `tid` of this process, or 0.
char ThreadState(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '\0';
}

// A read interrupted by a signal whose handler does not ask for restarts
// (EINTR) is tried again: the pipe's bytes arrive whole. The signal is sent
// once the reading thread sleeps, which after the open is in read(2).
TEST_F(GenesisFiles, ReadRetriesAReadInterruptedByASignal) {
  const std::string fifo = dir_ + "/genesis_mainnet.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action;
  struct sigaction saved;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  // A reader that gives up early must not end the test by SIGPIPE.
  void (*saved_pipe)(int) = std::signal(SIGPIPE, SIG_IGN);
  interrupted = false;
  const std::string text = R"({"initialStakers":[],"cChainGenesis":"{\"config\":{}}"})";
  const long reader = static_cast<long>(::syscall(SYS_gettid));
  const pthread_t reader_thread = pthread_self();
  bool slept = false;
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // once the reader has opened it
    if (fd < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(slept = ThreadState(reader) == 'S') && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pthread_kill(reader_thread, SIGUSR1);
    while (!interrupted && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  });
  utils::Result<SourceText> r = ReadSource(fifo);
  writer.join();
  sigaction(SIGUSR1, &saved, nullptr);
  std::signal(SIGPIPE, saved_pipe);
  ASSERT_TRUE(slept) << "the reader never slept in read(2)";
  ASSERT_TRUE(interrupted);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(std::string_view(r.value().data.get(), r.value().size), text);
}
#endif

// A read that fails (reading /proc/self/mem at address 0 gives EIO) is
// reported with its reason at once; it is neither retried nor taken for a
// count. A hang ends the test program by SIGALRM.
TEST_F(GenesisFiles, ReadReportsAReadErrorAtOnce) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  const std::string link = dir_ + "/genesis_mainnet.json";
  std::filesystem::create_symlink("/proc/self/mem", link);
  alarm(60);
  utils::Result<SourceText> r = ReadSource(link);
  alarm(0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "cannot read " + link + ": Input/output error");
}

// The most memory this process has held so far, in bytes.
std::uint64_t PeakMemory() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
#if defined(__APPLE__)
  return static_cast<std::uint64_t>(ru.ru_maxrss);
#else
  return static_cast<std::uint64_t>(ru.ru_maxrss) * 1024;
#endif
}

// A regular file larger than the machine's memory is refused from its size,
// not when setting memory aside or mapping it fails: a mapping of this file
// (sparse, twice the memory) succeeds, and reading its pages in fills
// gigabytes of memory for half a minute before it fails with the same
// message; a hang ends the test program by SIGALRM.
TEST_F(GenesisFiles, ReadRefusesASourceLargerThanMemoryFromItsSize) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) GTEST_SKIP() << "the memory's size is unknown";
  const std::uint64_t size = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) * 2;
  const std::string path = dir_ + "/genesis_mainnet.json";
  std::ofstream(path, std::ios::binary) << "{\"initialStakers\": [" << std::string(100000, ' ');
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
    GTEST_SKIP() << "no sparse file of that size here";
  const std::uint64_t peak = PeakMemory();
  alarm(120);
  utils::Result<SourceText> r = ReadSource(path);
  alarm(0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            path + ": not enough memory to read it (" + std::to_string(size) + " bytes)");
  EXPECT_LT(PeakMemory() - peak, std::uint64_t{64} << 20) << "its pages were read in";
}

// A mapped source stays tied to the file it was read from: bytes written
// into that file, even the same ones, show as a change; a new file moved
// over its path, or its removal, does not.
TEST_F(GenesisFiles, AMappedSourceSeesChangesOfItsFileOnly) {
  const std::string path = dir_ + "/genesis_mainnet.json";
  std::string text(std::size_t{2} << 20, ' ');
  text.front() = '[';
  text.back() = ']';
  auto fresh = [&] {
    std::ofstream(path, std::ios::binary) << text;
    utils::Result<SourceText> r = ReadSource(path);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? std::move(r.value()) : SourceText();
  };
  const std::string changed = path + ": changed while it was being read";
  {
    SourceText s = fresh();
    ASSERT_NE(s.file, nullptr) << "not mapped";
    EXPECT_TRUE(s.file->Unchanged().ok());
    // The same first byte written again, times set as they were.
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "[";
#if defined(__APPLE__)
    const struct timespec times[2] = {before.st_atimespec, before.st_mtimespec};
#else
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
#endif
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    utils::Result<std::monostate> u = s.file->Unchanged();
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error().message(), changed);
  }
  {
    SourceText s = fresh();
    ASSERT_NE(s.file, nullptr);
    std::ofstream(path, std::ios::binary | std::ios::app) << " ";
    ASSERT_FALSE(s.file->Unchanged().ok());
  }
  {
    SourceText s = fresh();
    ASSERT_NE(s.file, nullptr);
    std::ofstream(dir_ + "/new.json", std::ios::binary) << "{}";
    std::filesystem::rename(dir_ + "/new.json", path);
    EXPECT_TRUE(s.file->Unchanged().ok());
    std::filesystem::remove(path);
    EXPECT_TRUE(s.file->Unchanged().ok());
  }
}

#if defined(__linux__)
int bus_seen = 0;
extern "C" void NoteBusError(int) {
  if (++bus_seen > 1) ::_exit(3);
}

// A SIGBUS sent by another process goes to the action there was before the
// first mapping; a mapping made after it is guarded all the same: a fault on
// its pages (the file cut short) ends the process with the guard's line,
// not with the earlier action. Each file is made two seconds before it is
// read, so that its times prove it unchanged and it is mapped.
TEST_F(GenesisFiles, AMappingAfterASentSigbusIsGuarded) {
#if !defined(KOR_TEST_EMULATED)
  // The child is a process started afresh, not forked: the guard is
  // installed once a process, at its first mapping, which an earlier test of
  // this one may have made. (An emulator cannot start the program again;
  // ctest runs each test in a process of its own.)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  std::string first, second;
  MakeTwoMappedSources(first, second);
  EXPECT_EXIT(
      {
        std::signal(SIGBUS, NoteBusError);
        utils::Result<SourceText> a = ReadSource(first);
        if (!a.ok() || a.value().file == nullptr) ::_exit(4);
        ::raise(SIGBUS);  // sent, not a fault: to NoteBusError
        if (bus_seen != 1) ::_exit(5);
        utils::Result<SourceText> b = ReadSource(second);
        if (!b.ok() || b.value().file == nullptr) ::_exit(6);
        if (::truncate(second.c_str(), 0) != 0) ::_exit(7);
        volatile char c = b.value().data.get()[std::size_t{1} << 20];
        (void)c;
        ::_exit(0);
      },
      ::testing::ExitedWithCode(1), "second.json: changed while it was being read");
}
#endif

#if defined(__linux__) && defined(MADV_POPULATE_READ)
// A mapping that failed once its pages were read in gives its place among
// the guarded ones back: a fault on a later mapping (at the same address,
// as the system is free to choose) names the later file.
TEST_F(GenesisFiles, AMappingAfterAFailedOneIsGuardedAsItself) {
  std::string first, second;
  MakeTwoMappedSources(first, second);
  EXPECT_EXIT(
      {
        populate_fails = EIO;
        utils::Result<SourceText> a = ReadSource(first);
        if (a.ok() || a.error().message() != "cannot read " + first + ": Input/output error") ::_exit(4);
        populate_fails = 0;
        utils::Result<SourceText> b = ReadSource(second);
        if (!b.ok() || b.value().file == nullptr) ::_exit(6);
        if (::truncate(second.c_str(), 0) != 0) ::_exit(7);
        volatile char c = b.value().data.get()[std::size_t{1} << 20];
        (void)c;
        ::_exit(0);
      },
      ::testing::ExitedWithCode(1), "^" + second + ": changed while it was being read\n$");
}
#endif

// The derived document of the smallest valid source.
utils::Result<Derived> SmallDocument() {
  return Derive(SourceText::Copy(R"({"initialStakers":[],"cChainGenesis":"{\"config\":{}}"})"), TestAddr,
                TestTime);
}

TEST_F(GenesisFiles, WriteErrorsNameThePathAndReason) {
  utils::Result<Derived> doc = SmallDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();

  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {"folder missing", dir_ + "/no/kor_genesis_valid.json",
       "cannot write " + dir_ +
           "/no/kor_genesis_valid.json: "
           "No such file or directory"},
      {"a folder in its place", dir_, "cannot write " + dir_ + ": Is a directory"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    utils::Result<std::monostate> r = WriteDerived(doc.value(), tc.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), tc.message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

TEST_F(GenesisFiles, WriteRefusesAForbiddenFileBeforeTouchingIt) {
  utils::Result<Derived> doc = SmallDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string kept = dir_ + "/genesis_mainnet.json";
  std::ofstream(kept, std::ios::binary) << "the source";
  const std::string link = dir_ + "/kor_genesis_valid.json";
  std::filesystem::create_symlink("genesis_mainnet.json", link);
  const std::optional<utils::FileID> source = utils::FileAt(kept);
  ASSERT_TRUE(source.has_value());
  const WriteOptions::Forbidden forbidden[] = {
      {utils::FileID{source->device, source->inode + 1}, "another file"},
      {*source, "the derived file is the source file"},
  };
  WriteOptions options;
  options.forbidden = forbidden;
  utils::Result<std::monostate> r = WriteDerived(doc.value(), link, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "cannot write " + link + ": the derived file is the source file");
  EXPECT_EQ(ReadFile(kept), "the source");
}

// A document of many times the output's buffers, with stakers of every
// length from one digit up so that no buffer ends where another did.
utils::Result<Derived> LargeDocument() {
  std::string stakers = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) stakers += ',';
    stakers += R"({"nodeID":"NodeID-)" + std::string(static_cast<std::size_t>(i % 97), 'n') +
               std::to_string(i) + R"(","rewardAddress":"X-old","delegationFee":)" + std::to_string(i * 7) +
               "}";
  }
  stakers += "]";
  return Derive(
      SourceText::Copy("{\"initialStakers\":" + stakers + ",\"cChainGenesis\":\"{\\\"config\\\":{}}\"}"),
      TestAddr, TestTime);
}

// Written by the output's own thread or by the caller, the file is the
// document, every byte in its place, over an old file longer than it; and a
// write that fails part of the way says how much room the document needs
// and leaves the first byte alone, which does not parse.
TEST_F(GenesisFiles, LargeDocumentsAreWrittenWholeOrAsTheirPrefix) {
  utils::Result<Derived> doc = LargeDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string text = doc.value().Text();
  ASSERT_GT(text.size(), std::size_t{6} << 20);
  const std::string out = dir_ + "/kor_genesis_valid.json";
  for (bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "written beside" : "written by the caller");
    const utils::ThreadPlan plan = beside ? utils::ThreadPlan::Small(1) : utils::ThreadPlan::None();
    utils::Budget budget(plan.threads);
    WriteOptions options;
    options.threads = utils::Threads{plan, &budget};
    std::ofstream(out, std::ios::binary) << std::string(text.size() + 5000, 'x');
    utils::Result<std::monostate> w = WriteDerived(doc.value(), out, options);
    ASSERT_TRUE(w.ok()) << w.error().message();
    EXPECT_TRUE(ReadFile(out) == text) << "the file is not the document";

    // A limit past the first parts, in the middle of one, over a file
    // that differs from the document from its first byte.
    std::ofstream(out, std::ios::binary | std::ios::trunc) << std::string(text.size(), 'x');
    constexpr rlim_t Limit = (rlim_t{5} << 20) / 2 + 12345;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = Limit;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    w = WriteDerived(doc.value(), out, options);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(),
              "cannot write " + out + ": File too large (the document needs " + std::to_string(text.size()) +
                  " bytes); the file is cut to its first byte, so that it does not parse");
    EXPECT_EQ(ReadFile(out), "{");
  }
}

#if defined(KOR_TEST_SEAMS)
// Whether a file made at `path` now can be compared as the derived file
// is: read without waiting for its disk (RWF_NOWAIT), which not every file
// system or emulator can; everywhere without RWF_NOWAIT, by pread(2).
bool ComparedHere(const std::string& path) {
#if defined(__linux__) && defined(RWF_NOWAIT)
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(64, ' ');
  const utils::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char b[16];
  struct iovec v = {b, sizeof b};
  return fd.get() >= 0 && ::preadv2(fd.get(), &v, 1, 0, RWF_NOWAIT) == static_cast<ssize_t>(sizeof b);
#else
  (void)path;
  return true;
#endif
}
#endif

// A file already there is compared with the document first. Whatever it
// holds (the document itself; with one byte changed, at the edges of the
// parts written at once and between; cut short; with more after it; other
// bytes), it is the document after the run, with new times. Where the seams
// can count them and the system reads what it holds without waiting, only
// what follows the first byte that differs is written. Written by the
// caller and beside.
TEST_F(GenesisFiles, AFileThereIsWrittenFromItsFirstByteThatDiffers) {
  utils::Result<Derived> doc = LargeDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string text = doc.value().Text();
  const std::size_t n = text.size();
  constexpr std::size_t Part = std::size_t{512} << 10;  // the bytes of one write
  ASSERT_GT(n, 4 * Part);
  auto changed = [&text](std::size_t at) {
    std::string t = text;
    t[at] = t[at] == 'x' ? 'y' : 'x';
    return t;
  };
  struct Case {
    const char* name;
    std::string before;
    std::size_t same;  // the document's bytes that are not written again
  };
  std::vector<Case> cases = {
      {"the document itself", text, n},
      {"its first byte changed", changed(0), 0},
      {"its second byte changed", changed(1), 1},
      {"the last byte of the first part changed", changed(Part - 1), Part - 1},
      {"the first byte of the second part changed", changed(Part), Part},
      {"the second byte of the second part changed", changed(Part + 1), Part + 1},
      {"a byte in the middle changed", changed(n / 2 + 7), n / 2 + 7},
      {"its last byte changed", changed(n - 1), n - 1},
      {"its first byte alone", text.substr(0, 1), 1},
      {"its first three parts", text.substr(0, 3 * Part), 3 * Part},
      {"all of it but the last byte", text.substr(0, n - 1), n - 1},
      {"more after it", text + "\n{}\n", n},
      {"a byte changed and more after it", changed(n / 3) + "\n{}\n", n / 3},
      {"other bytes", std::string(n, ' '), 0},
  };
  // And at random: a prefix of the document, then nothing, other bytes, or
  // the rest of it with one byte changed.
  std::mt19937_64 random(20270104);
  for (int i = 0; i < 16; ++i) {
    const std::size_t length = random() % (n + 1);
    std::string before = text.substr(0, length);
    switch (random() % 3) {
      case 0: break;
      case 1:
        for (std::size_t k = random() % (std::size_t{1} << 20); k > 0; --k)
          before += static_cast<char>(random());
        break;
      default:
        if (length < n) before = changed(length + random() % (n - length));
        break;
    }
    const std::size_t common = std::min(before.size(), n);
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(common), before.begin())
            .first -
        text.begin());
    cases.push_back({"at random", std::move(before), same});
  }
  const std::string out = dir_ + "/kor_genesis_valid.json";
  [[maybe_unused]] bool counted = false;  // the bytes written, where the seams count them
#if defined(KOR_TEST_SEAMS)
  counted = ComparedHere(out);
  if (!counted) std::cout << "(the bytes written are not counted: here a file is read only by waiting)\n";
#endif
  const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const Case& c : cases) {
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.before.size()) + " bytes, " +
                   std::to_string(c.same) + " the same" +
                   (beside ? ", written beside" : ", written by the caller"));
      std::ofstream(out, std::ios::binary | std::ios::trunc) << c.before;
      ASSERT_EQ(::utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);
      utils::testing::PlannedThreads threads(beside ? utils::ThreadPlan::Small(1)
                                                    : utils::ThreadPlan::None());
      WriteOptions options;
      options.threads = threads.threads();
#if defined(KOR_TEST_SEAMS)
      seams.written = 0;
#endif
      utils::Result<std::monostate> w = WriteDerived(doc.value(), out, options);
      ASSERT_TRUE(w.ok()) << w.error().message();
      EXPECT_TRUE(ReadFile(out) == text) << "the file is not the document";
      struct stat st;
      ASSERT_EQ(::stat(out.c_str(), &st), 0);
      EXPECT_GT(st.st_mtime, long_ago[1].tv_sec) << "the file's times are as they were";
#if defined(KOR_TEST_SEAMS)
      if (counted) {
        EXPECT_EQ(seams.written.load(), static_cast<long long>(n - c.same));
      }
#endif
    }
  }
#if defined(KOR_TEST_SEAMS)
  // A file that cannot be read is written whole.
  std::ofstream(out, std::ios::binary | std::ios::trunc) << changed(n - 1);
  seams.written = 0;
  seams.preadv2_fails = EIO;
  utils::Result<std::monostate> w = WriteDerived(doc.value(), out);
  seams.preadv2_fails = 0;
  ASSERT_TRUE(w.ok()) << w.error().message();
  EXPECT_TRUE(ReadFile(out) == text) << "the file is not the document";
  EXPECT_EQ(seams.written.load(), static_cast<long long>(n));
#endif
}

// Every byte is checked: a write that the system takes only in part, or not
// at all, fails. A file-size limit shows it on every system; /dev/full only
// where there is one.
TEST_F(GenesisFiles, WritesPastAFileSizeLimitFail) {
  utils::Result<Derived> doc = SmallDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string out = dir_ + "/kor_genesis_valid.json";

  // The limit is below the document's length, which is several hundred
  // bytes; SIGXFSZ ignored turns the signal into EFBIG.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 100;
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  utils::Result<std::monostate> r = WriteDerived(doc.value(), out);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.ok());
  const std::string text = doc.value().Text();
  EXPECT_EQ(r.error().message(), "cannot write " + out + ": File too large (the document needs " +
                                     std::to_string(text.size()) +
                                     " bytes); the file is cut to its first byte, so that it does not parse");
  EXPECT_EQ(ReadFile(out), "{");
}

#if defined(KOR_TEST_SEAMS)
// Faults of the derived file's writes, its cut and its lock, by the seams
// above, written by the caller and by the writer thread: the line tells the
// fault and what the file holds, and the file never parses. In a child of
// its own with an alarm, so that a fault that makes the write spin or hang
// fails the test rather than the test program.
TEST_F(GenesisFiles, FaultsOfTheDerivedFileAreTold) {
  utils::Result<Derived> doc = LargeDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string out = dir_ + "/kor_genesis_valid.json";
  // Old files that differ from the document from its second byte and from
  // its first.
  const std::string old = "{\"old\": \"derived file\"}";
  const std::string other = "[\"old\", \"derived file\"]";
  struct Case {
    const char* name;
    const std::string& before;  // the file before the run
    bool compared;              // the case needs the file compared
    long write_fails_at;
    int ftruncate_fails;
    std::string message;  // after "cannot write OUT: "
    std::string left;     // what the file holds then
  };
  const Case cases[] = {
      {"the third write fails", old, false, 3, 0,
       "Input/output error; the file is cut to its first byte, so that it does not parse", "{"},
      {"the cut at the first byte that differs fails", old, true, 0, EIO,
       "Input/output error; the old file is as it was", old},
      {"the cut after a first byte that differs fails", other, false, 0, EIO,
       "Input/output error; the file holds its old bytes but for the first", "{" + other.substr(1)},
  };
  const bool compared = ComparedHere(out);
  for (const Case& c : cases) {
    if (c.compared && !compared) {
      std::cout << "(not run here, where a file is read only by waiting: " << c.name << ")\n";
      continue;
    }
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (beside ? ", written beside" : ", written by the caller"));
      std::ofstream(out, std::ios::binary | std::ios::trunc) << c.before;
      EXPECT_EXIT(([&] {
                    alarm(30);
                    utils::testing::PlannedThreads threads(beside ? utils::ThreadPlan::Small(1)
                                                                  : utils::ThreadPlan::None());
                    WriteOptions options;
                    options.threads = threads.threads();
                    seams.write_fails_at = c.write_fails_at;
                    seams.ftruncate_fails = c.ftruncate_fails;
                    utils::Result<std::monostate> w = WriteDerived(doc.value(), out, options);
                    seams.write_fails_at = 0;
                    seams.ftruncate_fails = 0;
                    if (w.ok()) std::_Exit(2);
                    if (w.error().message() != "cannot write " + out + ": " + c.message) std::_Exit(3);
                    std::_Exit(ReadFile(out) == c.left ? 0 : 4);
                  }()),
                  ::testing::ExitedWithCode(0), "");
    }
  }
}

// Another run holds the lock, and the wait for it fails (a file system
// without locks answers so): told once, and the file written unlocked,
// without a spin.
TEST_F(GenesisFiles, AWaitForTheLockThatFailsWritesUnlocked) {
  utils::Result<Derived> doc = SmallDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const std::string out = dir_ + "/kor_genesis_valid.json";
  EXPECT_EXIT(([&] {
                alarm(30);
                int waits = 0;
                WriteOptions options;
                options.on_wait = [&waits] { ++waits; };
                seams.flock_first = EWOULDBLOCK;
                seams.flock_later = ENOLCK;
                utils::Result<std::monostate> w = WriteDerived(doc.value(), out, options);
                seams.flock_first = 0;
                if (!w.ok()) std::_Exit(2);
                std::_Exit(waits == 1 && ReadFile(out) == doc.value().Text() ? 0 : 3);
              }()),
              ::testing::ExitedWithCode(0), "");
}

// A source whose times cannot show a change (written just now) is read
// again at the end: a read that fails then is told with its reason.
TEST_F(GenesisFiles, AReadBackThatFailsIsTold) {
  const std::string path = dir_ + "/genesis_mainnet.json";
  std::ofstream(path, std::ios::binary) << R"({"initialStakers": [], "cChainGenesis": "{}"})";
  EXPECT_EXIT(([&] {
                utils::Result<SourceText> r = ReadSource(path);
                if (!r.ok() || r.value().file == nullptr) std::_Exit(2);  // read, to be read again
                seams.pread_fails = EIO;
                utils::Result<std::monostate> same = r.value().file->StillAsRead();
                seams.pread_fails = 0;
                if (same.ok()) std::_Exit(3);
                std::_Exit(same.error().message() == "cannot read " + path + ": Input/output error" ? 0 : 4);
              }()),
              ::testing::ExitedWithCode(0), "");
}

// A source of exactly the size read before it is first checked (64 KiB),
// for which there is no memory to read the rest: the message gives its
// size. (The malloc that fails is the last of its size ReadSource makes,
// found by a read that does not fail.)
TEST_F(GenesisFiles, NoMemoryForASourceOfTheFirstChunkGivesItsSize) {
  const std::string path = dir_ + "/genesis_mainnet.json";
  std::string text(std::size_t{64} << 10, ' ');
  text.front() = '[';
  text.back() = ']';
  std::ofstream(path, std::ios::binary) << text;
  LetTimesAge();
  EXPECT_EXIT(
      ([&] {
        seams.malloc_size = text.size() + 1;
        seams.malloc_fails_at = -1;
        if (!ReadSource(path).ok()) std::_Exit(2);
        const long made = seams.mallocs.exchange(0);
        if (made == 0) std::_Exit(3);
        seams.malloc_fails_at = made;
        utils::Result<SourceText> r = ReadSource(path);
        seams.malloc_size = 0;
        if (r.ok()) std::_Exit(4);
        std::_Exit(r.error().message() == path + ": not enough memory to read it (65536 bytes)" ? 0 : 5);
      }()),
      ::testing::ExitedWithCode(0), "");
}
#endif

#if defined(__linux__)
// A fault on an unchanged mapped source (the storage failing a read; made
// here by a SIGBUS the process sends itself as the kernel sends a fault's)
// is told as the read error it is, not as a change.
TEST_F(GenesisFiles, AFaultOnAnUnchangedMappedSourceIsAReadError) {
#if defined(KOR_TEST_EMULATED)
  GTEST_SKIP() << "an emulator takes a fault's signal for its own";
#endif
  std::string first, second;
  MakeTwoMappedSources(first, second);
  EXPECT_EXIT(([&] {
                utils::Result<SourceText> a = ReadSource(first);
                if (!a.ok() || a.value().file == nullptr) std::_Exit(4);
                siginfo_t info;
                std::memset(&info, 0, sizeof info);
                info.si_signo = SIGBUS;
                info.si_code = BUS_ADRERR;
                info.si_addr = a.value().data.get() + (std::size_t{1} << 20);
                ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), static_cast<pid_t>(::syscall(SYS_gettid)),
                          SIGBUS, &info);
                std::_Exit(5);
              }()),
              ::testing::ExitedWithCode(1), "^cannot read " + first + ": Input/output error\n$");
}
#endif

TEST_F(GenesisFiles, WritesToAFullDeviceFail) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  utils::Result<Derived> doc = SmallDocument();
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  utils::Result<std::monostate> r = WriteDerived(doc.value(), "/dev/full");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "cannot write /dev/full: No space left on device (the document needs " +
                                     std::to_string(doc.value().Text().size()) + " bytes)");
}

}  // namespace
}  // namespace genesis
