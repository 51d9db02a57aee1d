// File: json_bench.cc
//
// Microbenchmarks of the JSON reader and writer on a parent genesis and on
// the C-chain genesis quoted in it as a string ("cChainGenesis").
//
// The parent genesis is read from the path in $KOR_BENCH_GENESIS, by default
// build/bench/home/work/mav/mainnet/genesis_mainnet.json (relative to the
// current directory), which `make bench` generates. Every benchmark reports
// bytes per second: of the input for the readers, of the output for the
// writers. Times are wall-clock times.
//
//   build/bench/json_bench [--benchmark_filter=CChain] [--benchmark_min_time=0.5]

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/projection.h"
#include "node/cmd/gen_kor_addr/genesis.h"

namespace {

constexpr const char* DefaultGenesisPath = "build/bench/home/work/mav/mainnet/genesis_mainnet.json";

// An Output that keeps nothing: it counts the bytes written and reuses one
// small buffer, so that only the writer is measured.
class DiscardOutput final : public json::Output {
 public:
  DiscardOutput() : buffer_(new char[BufferSize]) {
    pos_ = buffer_.get();
    end_ = buffer_.get() + BufferSize;
  }

  std::uint64_t written() const { return flushed_ + static_cast<std::uint64_t>(pos_ - buffer_.get()); }

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;

  void Flush(std::size_t /*want*/) override {
    flushed_ += static_cast<std::uint64_t>(pos_ - buffer_.get());
    benchmark::DoNotOptimize(buffer_.get());
    benchmark::ClobberMemory();
    pos_ = buffer_.get();
    end_ = buffer_.get() + BufferSize;
  }

  std::unique_ptr<char[]> buffer_;
  std::uint64_t flushed_ = 0;
};

// The texts and trees all benchmarks use, loaded once.
struct Inputs {
  std::string error;   // why they could not be loaded; empty when loaded
  std::string outer;   // the parent genesis
  std::string cchain;  // its "cChainGenesis" text
  std::optional<json::Document> outer_doc;
  std::optional<json::Document> cchain_doc;
};

Inputs Load() {
  Inputs in;
  const char* env = std::getenv("KOR_BENCH_GENESIS");
  std::string path = (env != nullptr && *env != '\0') ? env : DefaultGenesisPath;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    in.error = "cannot read " + path +
               ": run `make bench` first, or set KOR_BENCH_GENESIS to a "
               "parent genesis";
    return in;
  }
  in.outer.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());

  json::ReadResult outer = json::Read(std::string_view(in.outer), json::ReadOptions::ObjectOnly());
  if (!outer.ok()) {
    in.error = path + ": " + outer.error().Message();
    return in;
  }
  in.outer_doc.emplace(std::move(outer).value());

  const json::Value* c = in.outer_doc->root().Find("cChainGenesis");
  std::optional<std::string_view> text = c ? c->AsString() : std::nullopt;
  if (!text) {
    in.error = path + ": no \"cChainGenesis\" text";
    return in;
  }
  in.cchain.assign(*text);

  json::ReadResult nested = json::Read(std::string_view(in.cchain), json::ReadOptions::ObjectOnly());
  if (!nested.ok()) {
    in.error = path + ": cChainGenesis: " + nested.error().Message();
    return in;
  }
  in.cchain_doc.emplace(std::move(nested).value());
  return in;
}

const Inputs& Get() {
  static const Inputs inputs = Load();
  return inputs;
}

// Whether the inputs are there; if not, marks the benchmark skipped.
bool Ready(benchmark::State& state) {
  const Inputs& in = Get();
  if (!in.error.empty()) {
    state.SkipWithError(in.error.c_str());
    return false;
  }
  return true;
}

// Reading from a view: the reader copies the text, then builds the tree.
void ReadCopy(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    json::ReadResult r = json::Read(std::string_view(text), json::ReadOptions::ObjectOnly());
    if (!r.ok()) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value().root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// Reading in place: a fresh copy of the text is made with the timer stopped.
void ReadInPlace(benchmark::State& state, const std::string& text) {
  std::vector<char> buffer(text.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.data(), text.data(), text.size());
    state.ResumeTiming();
    json::ReadResult r = json::ReadInPlace(std::span<char>(buffer), json::ReadOptions::ObjectOnly());
    if (!r.ok()) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value().root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

template <void (*Write)(const json::Value&, json::Output&)>
void WriteDiscard(benchmark::State& state, const json::Value& v) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    DiscardOutput out;
    Write(v, out);
    bytes = out.written();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ReadOuter(benchmark::State& state) {
  if (Ready(state)) ReadCopy(state, Get().outer);
}

void BM_ReadOuterInPlace(benchmark::State& state) {
  if (Ready(state)) ReadInPlace(state, Get().outer);
}

void BM_ReadCChain(benchmark::State& state) {
  if (Ready(state)) ReadCopy(state, Get().cchain);
}

void BM_ReadCChainInPlace(benchmark::State& state) {
  if (Ready(state)) ReadInPlace(state, Get().cchain);
}

// The parent genesis as the derivation reads it (genesis::ReadParent), and
// its C-chain genesis.
void BM_ReadAsDerived(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string& text = Get().outer;
  // From malloc, as giving pages back requires; filled again each time.
  std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::malloc(text.size())),
                                                     &std::free);
  if (buffer == nullptr) {
    state.SkipWithError("no memory for the text");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.get(), text.data(), text.size());
    state.ResumeTiming();
    utils::Result<json::Document> r = genesis::ReadParent(std::span<char>(buffer.get(), text.size()));
    if (!r.ok()) {
      const std::string why = r.error().message();
      state.SkipWithError(why.c_str());
      break;
    }
    json::ReadResult nested = json::TakeQuotedText(*r.value().root().Find("cChainGenesis"));
    benchmark::DoNotOptimize(nested.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_WriteCompactCChain(benchmark::State& state) {
  if (Ready(state)) {
    WriteDiscard<json::WriteCompact>(state, Get().cchain_doc->root());
  }
}

void BM_WriteIndentedCChain(benchmark::State& state) {
  if (Ready(state)) {
    WriteDiscard<json::WriteIndented>(state, Get().cchain_doc->root());
  }
}

// The C-chain genesis written as a text value holding its compact form, as
// the derived document carries it.
void BM_WriteCChainAsQuotedText(benchmark::State& state) {
  if (Ready(state)) {
    json::Arena arena;
    const json::Value text = arena.QuotedTextOf(&Get().cchain_doc->root());
    WriteDiscard<json::WriteCompact>(state, text);
  }
}

void BM_WriteIndentedOuter(benchmark::State& state) {
  if (Ready(state)) {
    WriteDiscard<json::WriteIndented>(state, Get().outer_doc->root());
  }
}

// Writing into a reused std::string-backed output, as the command's own
// in-memory writes do.
void BM_WriteCompactCChainString(benchmark::State& state) {
  if (!Ready(state)) return;
  const json::Value& v = Get().cchain_doc->root();
  json::StringOutput out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    json::WriteCompact(v, out);
    std::string s = out.Take();
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_ReadOuter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOuterInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCChainInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAsDerived)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCompactCChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCompactCChainString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteIndentedCChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCChainAsQuotedText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteIndentedOuter)->Unit(benchmark::kMillisecond)->UseRealTime();
