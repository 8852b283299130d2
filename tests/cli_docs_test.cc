// The tool's documents say what the tool does: the README's examples run as shown, and its
// options and exit statuses, the man page's and the bash completion's match --help.

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tool_runner.h"

namespace signpost {
namespace {

using Words = std::set<std::string>;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines from the one starting with `first` up to the next blank line (or `until`).
std::vector<std::string> Section(const std::string& text, const std::string& first,
                                 const std::string& until = "") {
  std::vector<std::string> section;
  bool in = false;
  for (const std::string& line : Lines(text)) {
    if (!in && line.compare(0, first.size(), first) == 0) {
      in = true;
      continue;
    }
    if (!in) continue;
    if (until.empty() ? line.empty() : line.compare(0, until.size(), until) == 0) break;
    section.push_back(line);
  }
  return section;
}

// Every option word (-p, --pac) in `text`.
Words OptionWords(const std::string& text) {
  static const std::regex kOption("(^|[^A-Za-z0-9-])(--?[a-z][a-z-]*)");
  Words words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption);
       it != std::sregex_iterator(); ++it) {
    words.insert((*it)[2]);
  }
  return words;
}

std::string Unescaped(std::string troff) {
  for (size_t at; (at = troff.find("\\-")) != std::string::npos;) troff.erase(at, 1);
  return troff;
}

class DocsTest : public ::testing::Test {
 protected:
  DocsTest() {
    readme_ = Slurp(SIGNPOST_SOURCE_DIR "/README.md");
    man_ = Slurp(SIGNPOST_MAN_PAGE);
    help_ = run_.Tool("--help").out;
  }
  // --help's options: the first column of its Options section.
  Words HelpOptions() {
    std::string columns;
    for (const std::string& line : Section(help_, "Options:", "Exit status:")) {
      if (line.size() > 2 && line[2] == '-') columns += line.substr(0, line.find("  ", 2)) + "\n";
    }
    return OptionWords(columns);
  }
  // --help's exit statuses as "N meaning".
  std::vector<std::string> HelpStatuses() {
    std::vector<std::string> statuses;
    for (const std::string& line : Section(help_, "Exit status:")) {
      statuses.push_back(line.substr(2, 1) + " " + line.substr(5));
    }
    return statuses;
  }

  ToolRunner run_;
  std::string readme_;
  std::string man_;
  std::string help_;
};

TEST_F(DocsTest, TheReadmeOptionsTableIsTheHelpsOptions) {
  std::string first_column;
  for (const std::string& row : Section(readme_, "| option | what it does |")) {
    if (row.compare(0, 5, "|---|") == 0) continue;
    first_column += row.substr(0, row.find(" | ")) + "\n";
  }
  EXPECT_EQ(OptionWords(first_column), HelpOptions());
}

TEST_F(DocsTest, TheExitStatusesAreTheSameEverywhere) {
  std::vector<std::string> readme;
  for (const std::string& row : Section(readme_, "| status | meaning |")) {
    if (row.compare(0, 5, "|---|") == 0) continue;
    std::string cells = row.substr(2, row.size() - 4);  // "N | meaning"
    cells.erase(std::remove(cells.begin(), cells.end(), '`'), cells.end());
    readme.push_back(cells.replace(cells.find(" | "), 3, " "));
  }
  ASSERT_EQ(readme.size(), 5u);
  EXPECT_EQ(readme, HelpStatuses());
  std::vector<std::string> man;
  const std::vector<std::string> lines = Section(man_, ".SH \"EXIT STATUS\"", ".SH");
  for (size_t i = 0; i + 2 < lines.size(); i += 3) {
    man.push_back(lines[i + 1].substr(3) + " " + Unescaped(lines[i + 2]));
  }
  EXPECT_EQ(man, HelpStatuses());
}

TEST_F(DocsTest, TheManPageAndTheCompletionKnowEveryOption) {
  std::string tagged;
  const std::vector<std::string> options = Section(man_, ".SH OPTIONS", ".SH");
  for (size_t i = 0; i + 1 < options.size(); ++i) {
    if (options[i] == ".TP") tagged += Unescaped(options[i + 1]) + "\n";
  }
  EXPECT_EQ(OptionWords(tagged), HelpOptions());
  const std::string completion = Slurp(SIGNPOST_SOURCE_DIR "/tool/signpost.bash-completion");
  const size_t list = completion.find("compgen -W \"-p");
  ASSERT_NE(list, std::string::npos);
  const size_t start = completion.find('"', list) + 1;
  EXPECT_EQ(OptionWords(completion.substr(start, completion.find('"', start) - start)),
            HelpOptions());
  EXPECT_NE(man_.find("signpost " SIGNPOST_VERSION), std::string::npos) << "the build's version";
}

// Each "    $ signpost ..." block of the README runs from the top of the tree and prints what
// follows it (standard error after standard output, as a terminal shows them here). Times
// and the checkout's place are the parts that differ from run to run.
TEST_F(DocsTest, TheReadmeExamplesRunAsShown) {
  run_.SetWorkingFolder(SIGNPOST_SOURCE_DIR);
  static const std::regex kTime("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
  const std::string top = "file://" + std::string(SIGNPOST_SOURCE_DIR) + "/";
  int examples = 0;
  const std::vector<std::string> lines = Lines(readme_);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, 15, "    $ signpost ") != 0) continue;
    const std::string command = lines[i].substr(6);
    std::string shown;
    for (size_t j = i + 1; j < lines.size() && lines[j].compare(0, 4, "    ") == 0 &&
                           lines[j].compare(0, 6, "    $ ") != 0;
         ++j) {
      shown += lines[j].substr(4) + "\n";
    }
    SCOPED_TRACE(command);
    ++examples;
    ToolRun ran = run_.Shell("( " + ToolRunner::ToolPath() + command.substr(8) + " 2>&1 )");
    std::string printed = ran.out;
    for (size_t at; (at = printed.find(top)) != std::string::npos;) {
      printed.replace(at, top.size(), "file:///home/me/signpost/");
    }
    EXPECT_EQ(std::regex_replace(printed, kTime, "TIME"), std::regex_replace(shown, kTime, "TIME"));
  }
  EXPECT_GE(examples, 7);
}

}  // namespace
}  // namespace signpost
