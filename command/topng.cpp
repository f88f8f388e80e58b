// pcx16 topng: each PCX picture through the real loader on a fresh machine,
// written as the indexed PNG of what the screen shows, the same as the
// hosts' snapshots. Files go in parallel across the processor's cores.
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "command/input_file.h"
#include "command/interruption.h"
#include "command/machine_run.h"
#include "command/progress.h"
#include "command/subcommands.h"
#include "output/output_file.h"
#include "pcxfile/loaders.h"
#include "platform/host/outputs/snapshot.h"

namespace pcx16cmd {
namespace {
namespace fs = std::filesystem;

struct TopngOptions {
  std::vector<std::string> files;
  std::string dir;
  bool cga = false;
  bool force = false;
  int scale = 1;
  int jobs = 0;
};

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

bool ConvertOne(const TopngOptions& o, const std::string& file, Scratch& scratch, std::size_t index,
                std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadInput(file, bytes, error)) return false;
  const pcxfile::FileReport report = pcxfile::Examine(bytes, /*walk=*/false);
  const pcxfile::LoaderOutcome& outcome = o.cga ? report.show_pcx_cga : report.show_pcx;
  if (!outcome.shown) {
    *error = o.cga ? file + ": " + outcome.refusal + ", nothing shown"
                   : pcxfile::ShowPcxNote(file, report);
    return false;
  }
  const std::string name = std::to_string(index) + ".pcx";
  if (!scratch.Link(file, name, error)) return false;
  std::optional<pcx16::IndexedFrame> shown = ShowOnFreshMachine(
      scratch.dir(), name, o.cga ? Loader::kShowPcxCga : Loader::kShowPcx, error);
  std::error_code ignored;
  fs::remove(scratch.dir() / name, ignored);
  if (!shown) {
    *error = file + ": " + *error;
    return false;
  }
  pcx16::IndexedFrame frame = std::move(*shown);
  if (o.scale > 1) frame = Enlarge(frame, o.scale);

  const fs::path source(file);
  const fs::path folder = o.dir.empty() ? source.parent_path() : fs::path(o.dir);
  const fs::path out = folder / source.filename().replace_extension(".png");
  return pcx16::WritePng(frame, out, error, {},
                         o.force ? pcx16::Existing::kReplace : pcx16::Existing::kRefuse);
}

int RunTopng(const TopngOptions& o) {
  std::string error;
  std::unique_ptr<Scratch> scratch = Scratch::Make(&error);
  if (!scratch) return Fail("topng", error);
  if (!o.dir.empty() && !fs::is_directory(o.dir)) return Fail("topng", o.dir + ": no such folder");
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers =
      std::min<std::size_t>(o.jobs > 0 ? static_cast<std::size_t>(o.jobs) : cores, o.files.size());
  const Interruption interruption;
  Progress progress(o.files.size());
  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i = next++; i < o.files.size() && Interruption::Asked() == 0; i = next++) {
      std::string why;
      if (!ConvertOne(o, o.files[i], *scratch, i, &why)) {
        failed = true;
        progress.Message("pcx16 topng: " + why);
      }
      ++done;
      progress.Advance();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (const int signo = Interruption::Asked(); signo != 0) {
    progress.Message("pcx16 topng: stopped by a signal after " + std::to_string(done) + " of " +
                     std::to_string(o.files.size()) + " pictures");
    return 128 + signo;
  }
  return failed ? 1 : 0;
}

}  // namespace

void AddTopng(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<TopngOptions>();
  CLI::App* sub = app.add_subcommand("topng", "PCX pictures to PNG, as the programs show them");
  sub->footer(
      "Each picture is shown by the programs' own loader on a fresh machine, as the viewer\n"
      "shows it (the whole 640 x 480 screen, colour value 6 in colour-map entry 4's colour),\n"
      "and written as an indexed PNG beside it, NAME.png, or in DIR. A picture the loader\n"
      "refuses is reported with its reason and the others go on; the exit code is 1 when\n"
      "any failed.");
  sub->add_option("FILE", o->files, "PCX pictures")->required();
  sub->add_option("-o,--output", o->dir, "Folder to write the PNG files in");
  sub->add_flag("--cga", o->cga,
                "Through the CGA loader (320 x 200, mode 04h), as cgaview shows them");
  sub->add_option("--scale", o->scale, "Enlarge N times")->check(CLI::Range(1, 16));
  sub->add_option("-j,--jobs", o->jobs, "Pictures at a time (the cores by default)")
      ->check(CLI::Range(1, 256));
  sub->add_flag("-f,--force", o->force, "Replace PNG files that exist");
  sub->callback([o, &exit_code] { exit_code = RunTopng(*o); });
}

}  // namespace pcx16cmd
