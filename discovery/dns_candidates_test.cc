/*
 * Checks the pure text side of the WPAD walk without an agent or a network. Walk runs the loop
 * that callers use, feeding each suffix back in until null, and collects the names; the other
 * tests put single suffixes to IsListedSuffix and CandidateName. The public suffix rows rest on
 * the list libpsl finds on the machine, including its private and wildcard rules.
 */
#include "discovery/dns_candidates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace signpost {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> Walk(const char* machine_name) {
  std::vector<std::string> names;
  // The cursor points into machine_name's own text, which must stay alive and unchanged during the
  // walk; the collected names are copies.
  const char* cursor = machine_name;
  while ((cursor = NextCandidateSuffix(cursor)) != nullptr) names.push_back(CandidateName(cursor));
  return names;
}

// Normalizing serves the comparison only. For "pc1.example.com." the list is asked about
// "example.com", yet the candidate keeps its case and final dot; the next suffix, "com.", is
// listed and ends the walk.
TEST(DnsCandidatesTest, WalkDropsOneLabelAtATimeAndStopsAtAPublicSuffix) {
  struct {
    const char* machine_name;
    std::vector<std::string> candidates;
  } cases[] = {
      {"pc1.sales.example.com", {"wpad.sales.example.com", "wpad.example.com"}},
      {"pc1.example.co.uk", {"wpad.example.co.uk"}},
      {"pc1..example.com", {"wpad.example.com"}},
      {"pc1.example.com.", {"wpad.example.com."}},
      {"PC1.Sales.Example.COM", {"wpad.Sales.Example.COM", "wpad.Example.COM"}},
      // office, ibm and apple are top-level domains of their own: only the whole suffix
      // tells a registry's domain from a company's.
      {"pc.office.ibm.com", {"wpad.office.ibm.com", "wpad.ibm.com"}},
      {"pc.corp.apple.com", {"wpad.corp.apple.com", "wpad.apple.com"}},
      {"pc1.app.example.com", {"wpad.app.example.com", "wpad.example.com"}},
      {"pc1.corp.test", {"wpad.corp.test"}},
      {"pc1.site.github.io", {"wpad.site.github.io"}},
      {"pc1.city.kawasaki.jp", {"wpad.city.kawasaki.jp"}},
      {"pc1", {}},
      {"pc1.", {}},
      {"pc1.com", {}},
      {"pc1.co.uk", {}},
      {"pc1.co.uk.", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine_name);
    const std::vector<std::string> walk = Walk(c.machine_name);
    EXPECT_THAT(walk, ElementsAreArray(c.candidates));
    // A second check that does not depend on the expected names above: a registry's name written
    // into a row by mistake would still fail here.
    for (const char* registry : {"wpad.com", "wpad.co.uk", "wpad.uk", "wpad.jp"}) {
      EXPECT_THAT(walk, ::testing::Not(::testing::Contains(registry)));
    }
  }
  EXPECT_EQ(NextCandidateSuffix(nullptr), nullptr);
}

// Only one leading dot is dropped: ".com" is looked up as "com", while "..com" still starts with a
// dot and counts as listed without a lookup. "com.example" is not listed, because the unknown
// top-level domain is "example" alone.
TEST(DnsCandidatesTest, IsListedSuffixAsksWhetherTheWholeSuffixIsPublic) {
  struct {
    const char* suffix;
    bool listed;
  } cases[] = {
      {"com", true},
      {"COM", true},
      {"co.uk", true},
      {"Co.Uk", true},
      {"com.", true},
      {"co.uk..", true},
      {".com", true},
      {"", true},
      {".", true},
      {"..com", true},
      {"github.io", true},
      {"xn--p1ai", true},
      {"test", true},  // unknown top-level domains are registries' too
      {"kawasaki.jp", true},
      {"anything.kawasaki.jp", true},  // a wildcard rule
      {"city.kawasaki.jp", false},     // its exception
      {"example.com", false},
      {"example.com.", false},
      {"ibm.com", false},
      {"office.ibm.com", false},
      {"sales.example.com", false},
      {"example.co.uk", false},
      {"com.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(IsListedSuffix(c.suffix), c.listed);
  }
  EXPECT_TRUE(IsListedSuffix(nullptr));
}

TEST(DnsCandidatesTest, CandidateNamePrefixesTheWpadLabel) {
  EXPECT_EQ(CandidateName("example.com"), "wpad.example.com");
  // The walk itself never gets here with an empty suffix, since that counts as listed and ends it
  // first.
  EXPECT_EQ(CandidateName(""), "wpad.");
}

}  // namespace
}  // namespace signpost
