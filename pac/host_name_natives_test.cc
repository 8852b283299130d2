/*
 * Checks the host-name natives mostly from script: each table pairs an expression with the text
 * its result is captured as, and ExpectCaptures evaluates the rows in order. That route also
 * covers missing and non-string arguments, which the C++ functions have no way to receive. The
 * last test calls those functions directly, to hand them bytes above 0x7F.
 */
#include "pac/host_name_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

struct ExpressionCase {
  const char* expression;
  const char* expected;
};

// One owner serves the whole table, so a row must not count on a fresh engine. The trace names the
// failing expression, and EXPECT_EQ lets the remaining rows run.
void ExpectCaptures(const ExpressionCase* cases, size_t count) {
  RecordingEngineOwner owner;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].expression);
    EXPECT_EQ(owner.Capture(cases[i].expression), cases[i].expected);
  }
}

TEST(HostNameNativesTest, IsPlainHostName) {
  // 5 and new String('plain') have no dot in their text, yet give false: an argument that is not a
  // primitive string is not converted.
  const ExpressionCase cases[] = {
      {"isPlainHostName('intranet')", "true"},
      {"isPlainHostName('')", "true"},
      {"isPlainHostName('www.example.org')", "false"},
      {"isPlainHostName('trailing.')", "false"},
      {"isPlainHostName('host', 'extra arguments are ignored')", "true"},
      {"isPlainHostName(5)", "false"},
      {"isPlainHostName(new String('plain'))", "false"},
      {"isPlainHostName()", "false"},
  };
  ExpectCaptures(cases, std::size(cases));
}

TEST(HostNameNativesTest, DnsDomainLevelsCountsDotsAsAnInteger) {
  // The typeof and === rows tell a number from a string of the same digits, which captured text
  // alone would not.
  const ExpressionCase cases[] = {
      {"dnsDomainLevels('a.b.c')", "2"},
      {"dnsDomainLevels('.')", "1"},
      {"dnsDomainLevels('plain')", "0"},
      {"dnsDomainLevels(7)", "0"},
      {"dnsDomainLevels()", "0"},
      {"typeof dnsDomainLevels('a.b')", "number"},
      {"dnsDomainLevels('a.b') === 1", "true"},
  };
  ExpectCaptures(cases, std::size(cases));
}

TEST(HostNameNativesTest, DnsDomainIsIsACaseBlindSuffixTest) {
  // An empty domain matches even an empty host, since zero bytes are compared.
  const ExpressionCase cases[] = {
      {"dnsDomainIs('Host.EXAMPLE.org', '.example.ORG')", "true"},
      {"dnsDomainIs('www.example.org', '.example.org')", "true"},
      // No label boundary is required.
      {"dnsDomainIs('xexample.org', 'example.org')", "true"},
      {"dnsDomainIs('anything', '')", "true"},
      {"dnsDomainIs('', '')", "true"},
      {"dnsDomainIs('a', 'ab')", "false"},
      {"dnsDomainIs('www.example.org', '.example.com')", "false"},
      {"dnsDomainIs('www.example.org')", "false"},
      {"dnsDomainIs('www.example.org', 5)", "false"},
      {"dnsDomainIs(5, '.org')", "false"},
  };
  ExpectCaptures(cases, std::size(cases));
}

TEST(HostNameNativesTest, LocalHostOrDomainIs) {
  // 'intr' and 'intra2' differ from the label 'intra' in length only by one letter, so a mere
  // prefix test would wrongly accept one of them.
  const ExpressionCase cases[] = {
      {"localHostOrDomainIs('intra', 'intra.example.org')", "true"},
      {"localHostOrDomainIs('intra2', 'intra.example.org')", "false"},
      {"localHostOrDomainIs('intr', 'intra.example.org')", "false"},
      {"localHostOrDomainIs('intra.example', 'intra.example.org')", "false"},
      {"localHostOrDomainIs('INTRA.EXAMPLE.ORG', 'intra.example.org')", "true"},
      {"localHostOrDomainIs('intra', 'intra')", "true"},
      // The unqualified comparison ignores letter case as the qualified one does.
      {"localHostOrDomainIs('INTRA', 'intra.example.org')", "true"},
      {"localHostOrDomainIs('other.example.org', 'intra.example.org')", "false"},
      {"localHostOrDomainIs('intra', 5)", "false"},
      {"localHostOrDomainIs('intra')", "false"},
  };
  ExpectCaptures(cases, std::size(cases));
}

// The plain functions see 8-bit text; their callers in the engine hand them Latin-1.
TEST(HostNameNativesTest, LetterCaseIsIgnoredForAsciiOnly) {
  EXPECT_TRUE(DnsDomainIs("WWW.EXAMPLE.ORG", ".example.org"));
  // 0xC9 and 0xE9 are the two cases of one Latin-1 letter, but folding stops at A to Z.
  EXPECT_FALSE(DnsDomainIs("caf\xC9.example", "caf\xE9.example"));
  EXPECT_TRUE(LocalHostOrDomainIs("caf\xE9", "caf\xE9.example"));
}

}  // namespace
}  // namespace signpost
