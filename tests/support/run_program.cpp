// Files and messages of the tests of whole programs.
#include "tests/support/run_program.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>

namespace pcx16::testing {

// Reads whole files, evens out slashes, and runs a small command language without a shell. Split
// turns a line into words and operators, and RunLine collects the words into the stages of a
// pipeline until && or the end of the line hands them to RunPipeline. The result is that of the
// last pipeline run, with the error text of those before it put in front.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Slashes(std::string text) {
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

namespace {

// A word, or an operator when `op` (|, <, >, &&) stood unquoted.
struct Word {
  std::string text;
  bool op = false;
};

std::vector<Word> Split(const std::string& line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '|' || line[i] == '<' || line[i] == '>') {
      words.push_back({std::string(1, line[i++]), true});
      continue;
    }
    if (line.compare(i, 2, "&&") == 0) {
      words.push_back({"&&", true});
      i += 2;
      continue;
    }
    // Quoted and bare pieces that touch form one word: a'b c'd gives ab cd, and '' alone gives an
    // empty word, which is still kept.
    Word w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '|' &&
           line[i] != '<' && line[i] != '>' && line.compare(i, 2, "&&") != 0) {
      const char c = line[i++];
      if (c == '\'') {
        const std::size_t end = line.find('\'', i);
        // Without a closing quote end is npos, and substr then takes the rest of the line.
        w.text += line.substr(i, end - i);
        i = end == std::string::npos ? line.size() : end + 1;
      } else if (c == '"') {
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
            ++i;
          w.text += line[i++];
        }
        ++i;
      } else {
        w.text += c;
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

ProcessResult RunLine(const std::filesystem::path& dir, const std::string& line,
                      const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
  const std::vector<Word> words = Split(line);
  ProcessResult last;
  last.code = 0;
  std::string errors;
  std::vector<Process> stages(1);
  auto stage = [&]() -> Process& { return stages.back(); };
  auto run = [&] {
    for (Process& p : stages) {
      p.dir = dir;
      p.env = env;
    }
    last = RunPipeline(std::move(stages));
    errors += last.err;
    // The stages were moved away, so a fresh one is put in place for the words that follow.
    stages.assign(1, Process{});
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.op) {
      stage().argv.push_back(w.text);
    } else if (w.text == "|") {
      stages.emplace_back();
    } else if ((w.text == "<" || w.text == ">") && i + 1 < words.size() && !words[i + 1].op) {
      (w.text == "<" ? stage().input_file : stage().output_file) = dir / words[++i].text;
    } else if (w.text == "&&") {
      run();
      // run() has left one empty stage, so the check after the loop starts nothing more.
      if (last.code != 0) break;
    } else {
      // Reached by < or > with no plain word after it. Pipelines before an earlier && have already
      // run by then.
      last.code = -1;
      last.err = errors + "a line the tests cannot run: " + line + "\n";
      return last;
    }
  }
  if (!stage().argv.empty()) run();
  last.err = std::move(errors);
  return last;
}

}  // namespace pcx16::testing
