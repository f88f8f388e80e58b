// pcx16 topng: each PCX picture through the real loader on a fresh machine,
// written as the indexed PNG of what the screen shows, the same as the
// hosts' snapshots. Files go in parallel across the processor's cores.
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "command/batch_heap.h"
#include "command/input_file.h"
#include "command/machine_run.h"
#include "command/names.h"
#include "command/progress.h"
#include "command/subcommands.h"
#include "output/output_file.h"
#include "pcxfile/loaders.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/end_signals.h"
#include "platform/pc/host_files.h"

namespace pcx16cmd {
namespace {
namespace fs = std::filesystem;

// The choices of one run. The parser fills them in before RunTopng starts; after that the workers
// share them through const references and only read, so no lock is needed.
struct TopngOptions {
  std::vector<std::string> files;
  std::string dir;
  bool cga = false;
  bool force = false;
  int scale = 1;
  // 0 means not given, and RunTopng then goes by the cores; the option's range starts at 1, so 0
  // cannot be typed.
  int jobs = 0;
  bool strict = false;
};

// Pixels are palette indices, so they are repeated, not blended, and the palette carries over as
// it is. Each source row is widened once, then appended n times. With n = 3 a 640-pixel row
// becomes 1920: x = 0 to 2 read column 0, x = 1919 reads column 639.
pcx16::IndexedFrame Enlarge(const pcx16::IndexedFrame& f, int n) {
  pcx16::IndexedFrame out{f.width * n, f.height * n, {}, f.palette};
  out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(out.width));
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < out.width; ++x)
      row[static_cast<std::size_t>(x)] = f.pixels[static_cast<std::size_t>(y * f.width + x / n)];
    for (int k = 0; k < n; ++k) out.pixels.insert(out.pixels.end(), row.begin(), row.end());
  }
  return out;
}

// What a job holds at most at a time: the enlarged screen, and as much
// again for the PNG's rows and compression.
std::size_t JobBytes(int scale) {
  // Grows with the square of the scale: 9,003,008 bytes at scale 1, 165,675,008 at scale 16.
  // Divided into kBatchBytes, that allows 59 jobs and 3 jobs.
  return std::size_t{2} * 640 * 480 * static_cast<std::size_t>(scale * scale) +
         (std::size_t{8} << 20);
}
constexpr std::size_t kBatchBytes = std::size_t{512} << 20;  // all jobs together

// The line the data of a shown picture ends at, when it ends on the screen.
std::optional<int> CutAtLine(const pcxfile::LoaderOutcome& o, std::int64_t size) {
  // Both tests count: data running out below the last shown line leaves the picture whole on the
  // screen, and is not reported.
  if (o.data_end > size && o.lines_in_file < o.lines_shown) return o.lines_in_file;
  return std::nullopt;
}

// kCut still means that a PNG was written; it becomes an error only under --strict.
enum class Result { kWritten, kCut, kFailed };

// Runs on several threads at once and keeps its state in locals. Every result but kWritten leaves
// its reason in note, which the caller prints.
Result ConvertOne(const TopngOptions& o, const std::string& file, std::string* note) {
  std::string error;
  const std::unique_ptr<InputFile> in = InputFile::Open(file, InputFile::Kind::kPicture, &error);
  if (!in) {
    *note = error;
    return Result::kFailed;
  }
  const fs::path source = pcx16::host_files::FromUtf8(file);
  // Without a folder the PNG goes beside its source, which for /dev/stdin would be /dev.
  if (!in->regular() && o.dir.empty()) {
    *note = in->name() + ": not a file: give -o DIR for its PNG";
    return Result::kFailed;
  }
  if (in->size() == 0) {
    *note = in->name() + ": the file is empty, nothing shown";
    return Result::kFailed;
  }
  // The examination comes before the machine run: it supplies the wording of a refusal, and its
  // outcome is used again after the write to tell a cut picture.
  const pcxfile::FileReport report = in->Examine(/*walk=*/true);
  if (!in->read_error().empty()) {
    *note = in->read_error();
    return Result::kFailed;
  }
  const pcxfile::LoaderOutcome& outcome = o.cga ? report.show_pcx_cga : report.show_pcx;
  if (!outcome.shown) {
    *note = o.cga ? in->name() + ": " + outcome.refusal + ", nothing shown"
                  : pcxfile::ShowPcxNote(in->name(), report);
    return Result::kFailed;
  }
  std::optional<pcx16::IndexedFrame> shown =
      ShowOnFreshMachine(*in, o.cga ? Loader::kShowPcxCga : Loader::kShowPcx, &error);
  if (!shown) {
    *note = in->name() + ": " + error;
    return Result::kFailed;
  }
  pcx16::IndexedFrame frame = std::move(*shown);
  if (o.scale > 1) frame = Enlarge(frame, o.scale);

  const fs::path folder = o.dir.empty() ? source.parent_path() : pcx16::host_files::FromUtf8(o.dir);
  // Only the last extension changes: a/pic.v2.pcx gives a/pic.v2.png. A bare file name has an
  // empty parent path, so its PNG lands in the working folder.
  const fs::path out = folder / source.filename().replace_extension(".png");
  if (!pcx16::WritePng(frame, out, &error, {},
                       o.force ? pcx16::Existing::kReplace : pcx16::Existing::kRefuse)) {
    *note = ForMessage(error);
    return Result::kFailed;
  }
  // What the viewer shows, written; a picture cut short is said to be.
  if (const std::optional<int> line = CutAtLine(outcome, report.size)) {
    *note = in->name() + ": the data ends at line " + std::to_string(*line) +
            "; the lines below keep what the screen held";
    return Result::kCut;
  }
  return Result::kWritten;
}

int RunTopng(const TopngOptions& o) {
  // Tested once before any work, so that a mistyped folder gives one message instead of one for
  // each picture.
  if (!o.dir.empty() && !fs::is_directory(o.dir))
    return Fail("topng", ForMessage(o.dir) + ": no such folder");
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t by_memory = std::max<std::size_t>(1, kBatchBytes / JobBytes(o.scale));
  // The smallest limit wins, even over -j: 100 files at scale 16 with -j 8 run on 3 workers.
  const std::size_t workers = std::min<std::size_t>(
      {o.jobs > 0 ? static_cast<std::size_t>(o.jobs) : cores, by_memory, o.files.size()});
  KeepFreedMemory(kBatchBytes);
  // A signal stops the batch between two pictures; a second one ends it.
  pcx16::CatchEndSignals();
  Progress progress(o.files.size());
  std::atomic<std::size_t> next{0}, done{0}, cut{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The atomic increment gives each index to one worker only. The signal is looked at before a
    // picture is begun, so one under way is finished.
    for (std::size_t i = next++; i < o.files.size() && pcx16::EndSignalNoted() == 0; i = next++) {
      std::string note;
      const Result r = ConvertOne(o, o.files[i], &note);
      if (r == Result::kFailed) failed = true;
      if (r == Result::kCut) ++cut;
      if (r != Result::kWritten) progress.Message("pcx16 topng: " + note);
      // Counts failed pictures too: it is the number dealt with, not the number written.
      ++done;
      progress.Advance();
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works as well; a single worker starts no thread.
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  // The threads use this function's locals by reference, so they must end before it returns, and
  // before the totals are read.
  for (std::thread& t : threads) t.join();
  if (const int signo = pcx16::EndSignalNoted(); signo != 0) {
    progress.Message("pcx16 topng: stopped by a signal after " + std::to_string(done) + " of " +
                     std::to_string(o.files.size()) + " pictures");
    // The shell's convention for a run ended by a signal: SIGINT, 2, gives 130. It takes
    // precedence over failed pictures.
    return 128 + signo;
  }
  // For a single file its own note has already said this.
  if (cut > 0 && o.files.size() > 1)
    progress.Message("pcx16 topng: " + std::to_string(cut) + " of " +
                     std::to_string(o.files.size()) + " pictures cut short");
  return failed || (o.strict && cut > 0) ? 1 : 0;
}

}  // namespace

void AddTopng(CLI::App& app, int& exit_code) {
  // The options are bound to these fields and written during parsing, after this function has
  // returned; the callback's copy of the pointer keeps them alive. exit_code is held by reference
  // and must outlive the parse.
  auto o = std::make_shared<TopngOptions>();
  CLI::App* sub = app.add_subcommand("topng", "PCX pictures to PNG, as the programs show them");
  sub->footer(
      "Each picture is shown by the programs' own loader on a fresh machine, as the viewer\n"
      "shows it (the whole 640 x 480 screen, colour value 6 in colour-map entry 4's colour),\n"
      "and written as an indexed PNG beside it, NAME.png, or in DIR. A picture the loader\n"
      "refuses is reported with its reason and the others go on; the exit code is 1 when\n"
      "any failed. A picture whose data ends before its last shown line is written as the\n"
      "viewer shows it, with a note on standard error (an error with --strict). A pipe or\n"
      "device (/dev/stdin) is read once; its PNG goes in DIR.");
  sub->add_option("FILE", o->files, "PCX pictures")->required();
  sub->add_option("-o,--output", o->dir, "Folder to write the PNG files in");
  sub->add_flag("--cga", o->cga,
                "Through the CGA loader (320 x 200, mode 04h), as cgaview shows them");
  // The upper bound also keeps Enlarge's int arithmetic in range: 10240 x 7680 at most for a 640 x
  // 480 screen.
  sub->add_option("--scale", o->scale, "Enlarge N times")->check(CLI::Range(1, 16));
  sub->add_option("-j,--jobs", o->jobs, "Pictures at a time (the cores by default)")
      ->check(CLI::Range(1, 256));
  sub->add_flag("-f,--force", o->force, "Replace PNG files that exist");
  sub->add_flag("--strict", o->strict, "A picture cut short is an error (exit code 1)");
  sub->callback([o, &exit_code] { exit_code = RunTopng(*o); });
}

}  // namespace pcx16cmd
