/*
 * Checks that compiled engine code survives a trip through Encode and Decode, and that Decode
 * turns away altered, cut or foreign files. The other tests start real engine contexts, to read
 * the loaded library's identity and to run scripts on later threads. The kept code belongs to the
 * process, so it passes from one thread to the next.
 */
#include "pac/self_hosted_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pac/testing/recording_engine_owner.h"

namespace signpost {
namespace {

TEST(SelfHostedCacheTest, OnlyAnIntactFileOfTheSameBuildDecodes) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 250, 0, 7};
  const std::string good = SelfHostedCache::Encode("build-a", bytes);
  std::string flipped = good;
  // The last byte is payload (7 becomes 6), so magic, build id and length still agree and the
  // checksum alone rejects the file.
  flipped.back() ^= 1;
  std::string wrong_magic = good;
  wrong_magic[0] = 'X';
  struct {
    const char* name;
    std::string file;
    const char* build_id;
    bool decodes;
  } cases[] = {
      {"intact", good, "build-a", true},
      {"another build", good, "build-b", false},
      {"a longer build id", good, "build-aa", false},
      {"a changed byte", flipped, "build-a", false},
      {"cut short", good.substr(0, good.size() - 1), "build-a", false},
      {"with bytes behind", good + "x", "build-a", false},
      {"another magic", wrong_magic, "build-a", false},
      {"empty", "", "build-a", false},
      {"header only", good.substr(0, 20), "build-a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty, so a Decode that failed without clearing its output would show.
    std::vector<uint8_t> out = {9};
    EXPECT_EQ(SelfHostedCache::Decode(c.file, c.build_id, &out), c.decodes);
    EXPECT_EQ(out, c.decodes ? bytes : std::vector<uint8_t>());
  }
  std::vector<uint8_t> out;
  // Magic, id and checksum all agree here; the zero length makes Decode refuse.
  EXPECT_FALSE(SelfHostedCache::Decode(SelfHostedCache::Encode("build-a", {}), "build-a", &out))
      << "nothing to decode is no cache";
}

TEST(SelfHostedCacheTest, TheEngineLibraryHasABuildIdentity) {
  RecordingEngineOwner owner;  // makes this thread's context, so the engine is loaded
  EXPECT_EQ(owner.Capture("1 + 1"), "2");
  // The id is hex, two digits a byte, so 16 characters stand for 8 bytes.
  EXPECT_GE(SelfHostedCache::EngineBuildId().size(), 16u);
}

// The first context parses the built-in code and keeps it; contexts of later threads decode
// it and run scripts as well as the first.
TEST(SelfHostedCacheTest, ContextsOfLaterThreadsRunFromTheKeptCode) {
  RecordingEngineOwner first;
  EXPECT_EQ(first.Capture("[3, 1, 2].sort().join()"), "1,2,3");
  for (int i = 0; i < 2; ++i) {
    std::string answer;
    // The join below ends this thread before answer is read, so the two threads do not share it at
    // once.
    std::thread([&answer] {
      RecordingEngineOwner later;
      answer = later.Capture("[3, 1, 2].sort().join() + ' ' + 'abc'.replace('b', 'x')");
    }).join();
    EXPECT_EQ(answer, "1,2,3 axc");
  }
}

}  // namespace
}  // namespace signpost
