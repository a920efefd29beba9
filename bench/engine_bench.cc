// Benchmarks of the profile engine through the real store, on a generated file
// of 1,000,000 keys (about 40 MB) in 1,000 sections:
//   engine_bench [--keys=N] [Google Benchmark flags]
// For steady figures: --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The file lives on tmpfs (/dev/shm when there is one) so that the disk's
// fsync does not drown the engine's own cost. Every iteration starts from
// the original bytes, put back untimed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/language_set.h"
#include "platform/disk_store.h"

namespace {

using kelvoran::DiskStore;
using kelvoran::ProfileFile;

struct Insertion {
  std::string section;
  std::string key;
  std::string value;
};

struct EngineFile {
  std::filesystem::path directory;
  std::string path;
  std::string original;
  std::size_t keys = 0;
  // A tenth as many new keys as there are, each section getting its share.
  std::vector<Insertion> insertions;
};

std::size_t g_keys = 1'000'000;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "engine_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::filesystem::path ScratchRoot() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write " + path);
}

EngineFile& File() {
  static EngineFile file = [] {
    EngineFile f;
    std::string pattern = (ScratchRoot() / "engine_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create a directory for " + pattern);
    f.directory = pattern;
    f.path = (f.directory / "engine.lng").string();

    const std::size_t sections = g_keys >= 1000 ? g_keys / 1000 : 1;
    const kelvoran::bench::Catalog catalog = kelvoran::bench::MakeCatalog(g_keys, sections, 42);
    f.original = kelvoran::bench::RenderReference(catalog, 42);
    for (const kelvoran::bench::Section& section : catalog) {
      f.keys += section.entries.size();
      const std::size_t added = (section.entries.size() + 9) / 10;
      for (std::size_t i = 0; i < added; ++i)
        f.insertions.push_back({section.name, "AddedText" + std::to_string(i),
                                "\"Neuer Text f\xFCr Eintrag " + std::to_string(i) + "\""});
    }
    WriteBytes(f.path, f.original);
    return f;
  }();
  return file;
}

void PutBackOriginal() {
  const EngineFile& f = File();
  WriteBytes(f.path, f.original);
}

void Describe(benchmark::State& state) {
  const EngineFile& f = File();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.original.size()));
  state.counters["keys"] = static_cast<double>(f.keys);
}

// What the reconciler does to a file, at scale: load, list every section
// and key, read every value, insert 10% new keys, delete 5%, save.
void BM_EndToEnd(benchmark::State& state) {
  const EngineFile& f = File();
  for (auto _ : state) {
    state.PauseTiming();
    PutBackOriginal();
    state.ResumeTiming();

    DiskStore store;
    const std::unique_ptr<ProfileFile> opened = store.Open(f.path);
    ProfileFile& file = *opened;
    const kelvoran::NameList sections = file.ListSections();
    std::vector<kelvoran::NameList> keys(sections.size());
    std::size_t value_bytes = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      keys[s] = file.ListKeys(sections[s]);
      for (const std::string_view key : keys[s])
        value_bytes += file.ReadValue(sections[s], key).size();
    }
    for (const Insertion& insertion : f.insertions)
      file.WriteValue(insertion.section, insertion.key, insertion.value);
    for (std::size_t s = 0; s < sections.size(); ++s)
      for (std::size_t k = 10; k < keys[s].size(); k += 20) file.DeleteKey(sections[s], keys[s][k]);
    store.Save(file);
    store.Finish();
    benchmark::DoNotOptimize(value_bytes);
  }
  Describe(state);
}
BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Load and list only: the share of parsing and of the listings.
void BM_LoadAndList(benchmark::State& state) {
  const EngineFile& f = File();
  PutBackOriginal();
  for (auto _ : state) {
    DiskStore store;
    const std::unique_ptr<ProfileFile> file = store.Open(f.path);
    std::size_t listed = 0;
    for (const std::string_view section : file->ListSections())
      listed += file->ListKeys(section).size();
    benchmark::DoNotOptimize(listed);
  }
  Describe(state);
}
BENCHMARK(BM_LoadAndList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Save only, of a loaded file with one key added: building the new text
// and replacing the file.
void BM_Save(benchmark::State& state) {
  const EngineFile& f = File();
  const Insertion& insertion = f.insertions.front();
  for (auto _ : state) {
    state.PauseTiming();
    PutBackOriginal();
    DiskStore store;
    std::unique_ptr<ProfileFile> file = store.Open(f.path);
    file->WriteValue(insertion.section, insertion.key, insertion.value);
    state.ResumeTiming();

    store.Save(*file);
    store.Finish();

    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  Describe(state);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read into fresh memory and written back the way a save
// writes (new file, fsync, rename), with no engine in between: the floor
// under BM_EndToEnd on this machine, where first-touched memory and new
// tmpfs pages cost more than the copying.
void BM_IoOnly(benchmark::State& state) {
  const EngineFile& f = File();
  PutBackOriginal();
  const std::string temporary = f.path + ".tmp";
  for (auto _ : state) {
    const int in = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot open " + f.path);
    std::string bytes(f.original.size(), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = ::read(in, bytes.data() + have, bytes.size() - have);
      if (n <= 0) Fail("cannot read " + f.path);
      have += static_cast<std::size_t>(n);
    }
    ::close(in);
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) Fail("cannot create " + temporary);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
      if (n <= 0) Fail("cannot write " + temporary);
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(out) != 0 || ::close(out) != 0) Fail("cannot flush " + temporary);
    if (::rename(temporary.c_str(), f.path.c_str()) != 0) Fail("cannot rename " + temporary);
  }
  Describe(state);
}
BENCHMARK(BM_IoOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Our own flag goes before Google Benchmark sees the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--keys=")) {
      g_keys = std::strtoull(argv[i] + 7, nullptr, 10);
      if (g_keys == 0) {
        std::fprintf(stderr, "engine_bench: --keys needs a positive number\n");
        return 2;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const EngineFile& f = File();
  benchmark::AddCustomContext("engine_file", f.path);
  benchmark::AddCustomContext("engine_file_bytes", std::to_string(f.original.size()));
  benchmark::AddCustomContext("engine_file_keys", std::to_string(f.keys));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code error;
  std::filesystem::remove_all(f.directory, error);
  return 0;
}
