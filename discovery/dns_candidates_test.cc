#include "discovery/dns_candidates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/suffix_labels.h"

namespace signpost {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> Walk(const char* machine_name) {
  std::vector<std::string> names;
  const char* cursor = machine_name;
  while ((cursor = NextCandidateSuffix(cursor)) != nullptr) names.push_back(CandidateName(cursor));
  return names;
}

TEST(DnsCandidatesTest, WalkDropsOneLabelAtATimeAndStopsAtRegistryLabels) {
  struct {
    const char* machine_name;
    std::vector<std::string> candidates;
  } cases[] = {
      {"pc1.sales.example.com", {"wpad.sales.example.com", "wpad.example.com"}},
      {"pc1.example.co.uk", {"wpad.example.co.uk"}},
      {"pc1..example.com", {"wpad.example.com"}},
      {"pc1.example.com.", {"wpad.example.com."}},
      {"PC1.Sales.Example.COM", {"wpad.Sales.Example.COM", "wpad.Example.COM"}},
      {"pc1.app.example.com", {"wpad.app.example.com", "wpad.example.com"}},
      {"pc1.corp.appl.com", {"wpad.corp.appl.com", "wpad.appl.com"}},
      {"pc1", {}},
      {"pc1.", {}},
      {"pc1.com", {}},
      {"pc1.co.uk", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine_name);
    EXPECT_THAT(Walk(c.machine_name), ElementsAreArray(c.candidates));
  }
  EXPECT_EQ(NextCandidateSuffix(nullptr), nullptr);
}

TEST(DnsCandidatesTest, IsListedSuffixComparesWholeLabelsIgnoringCase) {
  struct {
    const char* suffix;
    bool listed;
  } cases[] = {
      {"com", true},
      {"COM", true},
      {"co.uk", true},
      {"Co.Uk", true},
      {"com.", true},
      {".com", true},
      {"", true},
      {".", true},
      {"example.com", false},
      {"com.example", false},
      // Leading parts and extensions of entries are not entries: "ap" and "co" are
      // themselves listed, but "ex", "appl", "comm" and "coms" are not.
      {"ex", false},
      {"ex.com", false},
      {"appl", false},
      {"comm", false},
      {"coms", false},
      {"co", true},
      {"ap", true},
      {"github.io", true},
      {"xn--p1ai", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(IsListedSuffix(c.suffix), c.listed);
  }
  EXPECT_TRUE(IsListedSuffix(nullptr));
}

TEST(DnsCandidatesTest, GeneratedListsAreSortedLowerCaseAndTerminated) {
  struct {
    const char* name;
    const char* const* labels;
    size_t count;
    const char* member;
  } lists[] = {
      {"first", SuffixLabelsFirst, kSuffixLabelsFirstCount, "com"},
      {"second", SuffixLabelsSecond, kSuffixLabelsSecondCount, "co"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    ASSERT_GT(list.count, 100u);
    EXPECT_EQ(list.labels[list.count], nullptr);
    bool member = false;
    for (size_t i = 0; i < list.count; ++i) {
      std::string label = list.labels[i];
      ASSERT_FALSE(label.empty());
      EXPECT_EQ(label.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ.*!"), std::string::npos) << label;
      if (i > 0) {
        EXPECT_LT(std::string(list.labels[i - 1]), label);
      }
      member = member || label == list.member;
    }
    EXPECT_TRUE(member);
  }
}

TEST(DnsCandidatesTest, CandidateNamePrefixesTheWpadLabel) {
  EXPECT_EQ(CandidateName("example.com"), "wpad.example.com");
  EXPECT_EQ(CandidateName(""), "wpad.");
}

}  // namespace
}  // namespace signpost
