// When the resolver keeps its script, loads the disk copy, downloads a known URL or runs
// discovery, and what the end of each brings.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_settings.h"
#include "resolver/resolver_test_fixture.h"

namespace signpost {
namespace {

using Strings = std::vector<std::string>;

// The tests that need a known URL store it under kConfiguredScriptUrlSetting. A resolver that
// reads it there downloads it directly and never creates a discovery agent.
constexpr char kConfiguredUrl[] = "http://config/proxy.pac";

// Drives a resolver through fakes: settings and uptime come from host_, wall time, disk copy,
// downloads and discovery from parts_. A request that returns E_RESOLVE_PENDING is answered in two
// steps: the test reports a location or delivers a script, then Tick() runs the timer that drains
// the queue. journal_ records listener calls and answers in the order they happen. Uptime in
// milliseconds governs the hold-off and the acquisition deadline; parts_.now in seconds governs
// the expiry and the retry delay, so a test moves the clock that its rule uses.
class AcquisitionTest : public ResolverTest {
 protected:
  // Uptime well past 12 hours, so that any failure age fits below it.
  static constexpr int64_t kUptime = 100'000'000;

  // A resolver whose last discovery found nothing `age` milliseconds ago, on this network
  // and in this boot.
  void MakeResolverWithFailureAge(int64_t age) {
    // The clock and the three stored settings must be in place before MakeResolver(), because the
    // new resolver takes its failure record from them. With an age of 1000 the stored tick is
    // 99999000.
    host_.timer().SetTick(kUptime);
    host_.settings().Set(kFailureTickSetting, std::to_string(kUptime - age));
    host_.settings().Set(kFailureNetworkSetting, "c0a80000");
    host_.settings().Set(kFailureBootSetting, parts_.boot_id);
    MakeResolver();
    // Shows that the record was accepted on loading, so a later surprise in a test lies in the
    // hold-off decision and not in the stored values.
    ASSERT_EQ(resolver_->failure_tick(), kUptime - age);
  }
};

// Pins the edge of the hold-off, which DiscoveryHeldBack() tests with "less than": at an age of
// 43199999 ms discovery still waits, at 43200000 ms it runs. While it waits, Refresh() returns
// before it notifies listeners, so the journal holds the answer and no "l:started".
TEST_F(AcquisitionTest, TwelveHoursAfterAFailedDiscoveryDiscoveryIsHeldBack) {
  struct Case {
    int64_t age;
    bool discovers;
  } cases[] = {
      {0, false},
      {ProxyResolver::kFailureHoldOffMs - 1, false},
      {ProxyResolver::kFailureHoldOffMs, true},
      {ProxyResolver::kFailureHoldOffMs + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    MakeResolverWithFailureAge(c.age);
    auto listener = Listener("l");
    resolver_->AddListener(listener.Get());
    auto sink = Sink();
    const HResult hr = Resolve(sink.Get(), "http://a/", "a");
    if (c.discovers) {
      EXPECT_EQ(hr, E_RESOLVE_PENDING);
      EXPECT_EQ(parts_.discovery.starts.size(), 1u);
      // A reported URL whose download starts clears the failure tick at once, before it is known
      // whether the script can be fetched.
      parts_.discovery.live->Report("http://wpad/wpad.dat");
      EXPECT_EQ(resolver_->failure_tick(), 0) << "discovery found a URL";
      // Ends the download without a script, so that the queued request is answered before the
      // resolver is released.
      parts_.download.live->Deliver(nullptr, 0);
      Tick();
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(journal_, (Strings{"sink=DIRECT"}));
      EXPECT_EQ(resolver_->state(), ScriptState::Settled);
      EXPECT_TRUE(parts_.discovery.starts.empty());
      // The second request takes the same held-back branch, but held_back_logged_ already equals
      // failure_tick_, so the explanation is not logged again.
      EXPECT_EQ(Resolve(sink.Get(), "http://b/", "b"), S_OK);
      // The seconds are whole and rounded down: at an age of 43199999 ms the line says 43199 s
      // ago, next in 1 s.
      EXPECT_EQ(
          host_.log().Lines(),
          (Strings{"ResolveProxy for host a",
                   "PAC script discovery held back: the last one found nothing " +
                       std::to_string(c.age / 1000) + " s ago, next in " +
                       std::to_string(43200 - c.age / 1000) + " s",
                   "Proxy result: DIRECT", "ResolveProxy for host b", "Proxy result: DIRECT"}))
          << "the reason is told once";
    }
    // Journal, log and the list of discovery starts outlive the resolver, so they are emptied for
    // the next case; the failure settings are written anew by MakeResolverWithFailureAge().
    ReleaseResolver();
    journal_.clear();
    host_.log().Clear();
    parts_.discovery.starts.clear();
  }
}

// Refresh() asks about the hold-off only when there is no configured URL. The failure is one
// second old here, which would stop discovery, yet the download starts in the same call.
TEST_F(AcquisitionTest, TheBackOffNeverHoldsAConfiguredUrl) {
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  MakeResolverWithFailureAge(1000);
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  EXPECT_EQ(parts_.download.urls, (Strings{kConfiguredUrl}));
  EXPECT_EQ(journal_, (Strings{"l:started", "l:location=0"}));
  // LocationFound() clears the tick only while a discovery agent exists. None was created here, so
  // the old failure stays and can hold discovery back later in this test.
  EXPECT_EQ(resolver_->failure_tick(), kUptime - 1000)
      << "a configured URL says nothing of discovery";
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_.back(), "sink=http://a/|a");

  // Without the configured URL the back-off holds discovery again.
  host_.settings().Remove(kConfiguredScriptUrlSetting);
  // The script expires 3600 s after the old time, so 3601 puts the expiry one second in the past
  // and forces a refresh. That refresh finds no URL and a recent failure, and drops the script in
  // hand: the answer is DIRECT, not the echo.
  parts_.now += 3601;
  EXPECT_EQ(Resolve(sink.Get(), "http://b/", "b"), S_OK);
  EXPECT_EQ(journal_.back(), "sink=DIRECT");
  EXPECT_TRUE(parts_.discovery.starts.empty());
}

// A stored failure counts when its tick is plausible and neither network nor boot contradicts it.
// A missing network or boot does not contradict, so such a record still holds discovery back; a
// network text that cannot be parsed makes the record void.
TEST_F(AcquisitionTest, OnlyARecentFailureOnThisNetworkInThisBootHoldsDiscoveryBack) {
  const std::string now = std::to_string(kUptime);
  // One second old, far inside the 12 hours, so that in the rows using it the network and the boot
  // decide.
  const std::string recent = std::to_string(kUptime - 1000);
  struct Case {
    const char* name;
    std::string tick;
    std::optional<std::string> network;
    std::optional<std::string> boot;
    bool held_back;
  } cases[] = {
      {"this network and boot", recent, "c0a80000", "boot-1", true},
      {"stored without network and boot", recent, std::nullopt, std::nullopt, true},
      {"stored in upper case", recent, "C0A80000", "boot-1", true},
      {"another network", recent, "0a000000", "boot-1", false},
      {"a network that cannot be read", recent, "home", "boot-1", false},
      {"another boot", recent, "c0a80000", "boot-0", false},
      {"beyond the uptime now", std::to_string(kUptime + 1), std::nullopt, std::nullopt, false},
      {"negative", "-5", "c0a80000", "boot-1", false},
      {"the smallest number", "-9223372036854775808", std::nullopt, std::nullopt, false},
      {"the largest number", "9223372036854775807", std::nullopt, std::nullopt, false},
      {"not a number", "soon", "c0a80000", "boot-1", false},
  };
  // The rows with a tick beyond the uptime need the record to be refused on loading. For kUptime +
  // 1 the age would be -1, which is less than the hold-off, so the age test in DiscoveryHeldBack()
  // alone would hold discovery back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.timer().SetTick(kUptime);
    host_.settings().Set(kFailureTickSetting, c.tick);
    for (const auto& [key, value] :
         {std::pair{kFailureNetworkSetting, c.network}, std::pair{kFailureBootSetting, c.boot}}) {
      if (value) {
        host_.settings().Set(key, *value);
      } else {
        // The settings outlive each resolver. Without the removal, a row that means "not stored"
        // would run with the network or boot of the row before it.
        host_.settings().Remove(key);
      }
    }
    MakeResolver();
    auto sink = Sink();
    EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), c.held_back ? S_OK : E_RESOLVE_PENDING);
    EXPECT_EQ(parts_.discovery.starts.size(), c.held_back ? 0u : 1u);
    // Discovery is running in these rows. Reporting a URL and failing its download settles the
    // resolver and empties the queue before the release.
    if (!c.held_back) {
      parts_.discovery.live->Report("http://wpad/wpad.dat");
      parts_.download.live->Deliver(nullptr, 0);
      Tick();
    }
    ReleaseResolver();
    parts_.discovery.starts.clear();
    journal_.clear();
  }
}

// The record is written when the resolver is released, and only if this run set or cleared the
// tick (failure_changed_). Several processes share these settings, so a run with no news must not
// overwrite what another one stored.
TEST_F(AcquisitionTest, TheFailureRecordIsWrittenOnlyWhenThisRunChangedIt) {
  host_.timer().SetTick(kUptime);
  MakeResolver();
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  // Moves the clock between the request and the report, to show that the failure is stamped when
  // discovery ends: 100000250, not the 100000000 at which it began.
  host_.timer().Advance(250);
  parts_.discovery.live->Report(nullptr);
  Tick();
  // Meanwhile another process recorded a failure of its own; this one's is newer.
  host_.settings().Set(kFailureTickSetting, "77");
  ReleaseResolver();
  EXPECT_EQ(host_.settings().Get(kFailureTickSetting), std::to_string(kUptime + 250));
  EXPECT_EQ(host_.settings().Get(kFailureNetworkSetting), "c0a80000");
  EXPECT_EQ(host_.settings().Get(kFailureBootSetting), "boot-1");

  // A run that neither failed nor found anything leaves the record as it stands.
  host_.settings().Set(kFailureTickSetting, "77");
  // Counted after the test's own Set(), so that a later difference could come only from the
  // resolver. The value alone would not reveal a write that stored 77 again.
  const int writes = host_.settings().WriteCount(kFailureTickSetting);
  // A configured URL keeps discovery out of this run, and a successful download leaves the failure
  // record alone.
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  MakeResolver();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.download.live->Deliver(kEchoScript, parts_.now + 60);
  Tick();
  ReleaseResolver();
  EXPECT_EQ(host_.settings().WriteCount(kFailureTickSetting), writes);
  EXPECT_EQ(host_.settings().Get(kFailureTickSetting), "77");
}

// DecideScript() refreshes when the expiry is less than now. At an offset of 0 the disk copy still
// serves; at -1 the resolver acquires a script although the disk copy is there.
TEST_F(AcquisitionTest, ExpiryEqualToNowHasNotPassed) {
  struct Case {
    int64_t expiry_offset;
    bool refreshes;
  } cases[] = {{+1, false}, {0, false}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiry_offset);
    parts_.disk.stored_expiry = parts_.now + c.expiry_offset;
    // The script returns a fixed word, so the answer itself shows that the disk copy was
    // evaluated.
    parts_.disk.disk_text = "function FindProxyForURL(u, h) { return 'DISK'; }";
    MakeResolver();
    auto sink = Sink();
    const HResult hr = Resolve(sink.Get(), "http://a/", "a");
    if (c.refreshes) {
      EXPECT_EQ(hr, E_RESOLVE_PENDING);
      EXPECT_EQ(resolver_->state(), ScriptState::Acquiring);
      EXPECT_EQ(parts_.discovery.starts.size(), 1u) << "no configured URL: discovery";
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(sink->OnlyText(), "DISK");
      EXPECT_EQ(resolver_->state(), ScriptState::Settled);
    }
    ReleaseResolver();
    parts_.discovery.starts.clear();
  }
}

// Follows one script across its expiry: with a lifetime of 100 it answers at +0 and at +100, and
// at +101 the request waits for a refresh.
TEST_F(AcquisitionTest, AScriptInHandServesUntilItsExpiryPasses) {
  MakeResolver();
  LoadScript(kEchoScript, /*lifetime=*/100);
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
  parts_.now += 100;
  EXPECT_EQ(Resolve(sink.Get(), "http://b/", "b"), S_OK);
  EXPECT_EQ(parts_.download.urls.size(), 1u) << "no acquisition while it has not expired";
  parts_.now += 1;
  EXPECT_EQ(Resolve(sink.Get(), "http://c/", "c"), E_RESOLVE_PENDING);
  // The old script must survive while the download runs, since DownloadFailed() can keep it only
  // if it is still there.
  EXPECT_TRUE(resolver_->script()) << "the script stays until the refresh brings another";
  EXPECT_EQ(parts_.download.urls.size(), 2u) << "the configured URL again";
  parts_.download.live->Deliver(kEchoScript, parts_.now + 100);
  Tick();
  EXPECT_EQ(journal_, (Strings{"sink=http://a/|a", "sink=http://b/|b", "sink=http://c/|c"}));
}

// Each script is delivered with an expiry one second in the past, so each following request goes
// through Refresh() and reads the configured URL again.
TEST_F(AcquisitionTest, TheConfiguredUrlIsReadAtEachRefreshReplacedAndCleared) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://first/proxy.pac");
  MakeResolver();
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.download.live->Deliver(kEchoScript, parts_.now - 1);  // already expired
  Tick();

  // Scheme and host compare without regard to letter case. The URL counts as the same one, so the
  // resolver keeps the text it already had and downloads from that.
  host_.settings().Set(kConfiguredScriptUrlSetting, "HTTP://FIRST/proxy.pac");
  Resolve(sink.Get(), "http://a/", "a");
  EXPECT_EQ(resolver_->configured_script_url(), "http://first/proxy.pac")
      << "a text that differs only in letter case is kept";
  parts_.download.live->Deliver(kEchoScript, parts_.now - 1);
  Tick();

  // The path keeps its letter case: another script.
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://first/PROXY.pac");
  Resolve(sink.Get(), "http://a/", "a");
  EXPECT_EQ(resolver_->configured_script_url(), "http://first/PROXY.pac");
  parts_.download.live->Deliver(kEchoScript, parts_.now - 1);
  Tick();

  host_.settings().Set(kConfiguredScriptUrlSetting, "http://second/proxy.pac");
  Resolve(sink.Get(), "http://a/", "a");
  EXPECT_EQ(resolver_->configured_script_url(), "http://second/proxy.pac");
  EXPECT_EQ(resolver_->current_script_url(), "http://second/proxy.pac");
  parts_.download.live->Deliver(kEchoScript, parts_.now - 1);
  Tick();
  // Shows which text was requested each time: the second entry is the old spelling, not the
  // capitals stored in the settings.
  EXPECT_EQ(parts_.download.urls, (Strings{"http://first/proxy.pac", "http://first/proxy.pac",
                                           "http://first/PROXY.pac", "http://second/proxy.pac"}));

  // An empty configured URL is none.
  host_.settings().Set(kConfiguredScriptUrlSetting, "");
  Resolve(sink.Get(), "http://a/", "a");
  EXPECT_FALSE(resolver_->configured_script_url());
  EXPECT_EQ(parts_.discovery.starts.size(), 1u) << "without a configured URL discovery runs";
  EXPECT_EQ(parts_.download.urls.size(), 4u);
  // Discovery finding nothing starts the hold-off, which is why the clock has to move on by
  // kFailureHoldOffMs before the next discovery below.
  parts_.discovery.live->Report(nullptr);
  Tick();

  host_.timer().Advance(ProxyResolver::kFailureHoldOffMs);
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://third/proxy.pac");
  // A URL is stored but reading it fails. If the failure were ignored, the third URL would show up
  // as a fifth download.
  host_.settings().FailReads(kConfiguredScriptUrlSetting);
  Resolve(sink.Get(), "http://a/", "a");
  EXPECT_EQ(parts_.discovery.starts.size(), 2u) << "a failed read counts as no URL";
  EXPECT_EQ(parts_.download.urls.size(), 4u);
  parts_.discovery.live->Report(nullptr);
  Tick();
}

// Walks the fallbacks of UseKnownScript() in order, removing one source per step. The expiry lies
// ahead throughout the disk and last-URL steps, so Refresh() is not involved.
TEST_F(AcquisitionTest, BeforeExpiryTheDiskCopyThenTheLastUrlThenDirect) {
  // The keyword stands in a comment on purpose: the scan does not count it, so direct_only()
  // becomes true and the rtsp request below gets DIRECT, not DISK.
  const char* kDisk =
      "// rtsp: only in a comment\nfunction FindProxyForURL(u, h) { return 'DISK'; }";
  parts_.disk.stored_expiry = parts_.now + 3600;
  parts_.disk.disk_text = kDisk;
  MakeResolver();
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
  EXPECT_EQ(resolver_->script(), kDisk);
  EXPECT_TRUE(resolver_->direct_only()) << "the disk copy is scanned";
  EXPECT_EQ(resolver_->expiry(), parts_.now + 3600) << "reading leaves the expiry alone";
  EXPECT_EQ(ResolveGated(sink.Get(), "rtsp://a/", "a"), S_OK);
  EXPECT_EQ(journal_, (Strings{"sink=DISK", "sink=DIRECT"}));
  ReleaseResolver();
  journal_.clear();

  // With no text on disk UseDiskCopy() returns false and the last URL from the settings is next.
  parts_.disk.disk_text.reset();
  host_.settings().Set(kLastScriptUrlSetting, "http://last/proxy.pac");
  MakeResolver();
  resolver_->AddListener(listener.Get());
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  EXPECT_EQ(resolver_->state(), ScriptState::Acquiring);
  EXPECT_EQ(parts_.download.urls, (Strings{"http://last/proxy.pac"}));
  EXPECT_EQ(resolver_->current_script_url(), "http://last/proxy.pac");
  EXPECT_EQ(journal_, (Strings{"l:location=0"})) << "not a refresh: no OnAcquisitionStarted";
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_.back(), "sink=http://a/|a");
  ReleaseResolver();
  journal_.clear();

  // With neither a copy nor a URL, UseKnownScript() returns S_OK without a script. No acquisition
  // starts, so the state is not touched and the request is answered at once.
  host_.settings().Remove(kLastScriptUrlSetting);
  MakeResolver();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
  EXPECT_EQ(journal_, (Strings{"sink=DIRECT"}));
  EXPECT_EQ(resolver_->state(), ScriptState::Unsettled) << "left as it was";
}

// Covers the retry delay that applies when a failed refresh leaves a script to serve. The script's
// own expiry stays in the past, so the delay is what keeps each request from starting a download.
TEST_F(AcquisitionTest, AFailedRefreshKeepsTheScriptAndRetriesAfterAMinute) {
  MakeResolver();
  LoadScript(kEchoScript, /*lifetime=*/100, kConfiguredUrl);
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto sink = Sink();
  parts_.now += 101;
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  parts_.download.live->Deliver(nullptr, 0);
  EXPECT_EQ(resolver_->state(), ScriptState::Settled);
  EXPECT_FALSE(parts_.download.live->running()) << "the download is released";
  Tick();
  EXPECT_EQ(journal_, (Strings{"l:started", "l:location=0", "sink=http://a/|a"}))
      << "answered from the script it had";
  // ScriptArrived() logs the failed download first; DownloadFailed() then adds this line, which
  // names the URL and the wait.
  EXPECT_EQ(host_.log().Lines()[3],
            std::string("PAC script from ") + kConfiguredUrl +
                " could not be fetched; answering from the previous copy, next try in 60 s");

  // Within the minute nothing is downloaded; after it, the refresh runs again.
  parts_.now += 59;
  // At 59 s now is still below retry_after_, so Refresh() settles with the old script. At 60 s the
  // two are equal, the wait is over and the third download starts.
  EXPECT_EQ(Resolve(sink.Get(), "http://b/", "b"), S_OK);
  EXPECT_EQ(journal_.back(), "sink=http://b/|b");
  EXPECT_EQ(parts_.download.urls.size(), 2u);
  parts_.now += 1;
  EXPECT_EQ(Resolve(sink.Get(), "http://c/", "c"), E_RESOLVE_PENDING);
  EXPECT_EQ(parts_.download.urls.size(), 3u);
  parts_.download.live->Deliver("function FindProxyForURL() { return 'NEW'; }", parts_.now + 100);
  Tick();
  EXPECT_EQ(journal_.back(), "sink=NEW");

  // A script of another URL is not kept for this one.
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://other/proxy.pac");
  // The new script lives for 100 s, so 101 passes its expiry. The delay does not interfere: the
  // successful download reset retry_after_ to 0.
  parts_.now += 101;
  EXPECT_EQ(Resolve(sink.Get(), "http://d/", "d"), E_RESOLVE_PENDING);
  parts_.download.live->Deliver(nullptr, 0);
  Tick();
  EXPECT_EQ(journal_.back(), "sink=DIRECT");
  EXPECT_FALSE(resolver_->script());
}

// When no script is in memory, a failed download may fall back to the disk copy even though it has
// expired, provided it records the URL that failed. A copy from elsewhere is refused and the
// answer is DIRECT.
TEST_F(AcquisitionTest, AFailedRefreshFallsBackToTheDiskCopyOfTheSameUrl) {
  struct Case {
    std::string disk_url;
    const char* answer;
  } cases[] = {{kConfiguredUrl, "DISK"}, {"http://other/proxy.pac", "DIRECT"}, {"", "DIRECT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk_url);
    // The copy on disk has expired: the refresh is tried first.
    host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
    parts_.disk.stored_expiry = parts_.now - 1;
    parts_.disk.disk_text = "function FindProxyForURL(u, h) { return 'DISK'; }";
    parts_.disk.disk_url = c.disk_url;
    MakeResolver();
    auto sink = Sink();
    EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
    parts_.download.live->Deliver(nullptr, 0);
    Tick();
    EXPECT_EQ(sink->OnlyText(), c.answer);
    ReleaseResolver();
    // Only a delivered download sets script_unsaved_; a script taken from the disk copy leaves it
    // unset, so the release has nothing to store.
    EXPECT_TRUE(parts_.disk.write_backs.empty()) << "the copy is on disk already";
  }
}

// Without a script to serve, DownloadFailed() sets no retry delay, so the next request starts a
// download at once. Both ways into a download are covered: Refresh() and UseKnownScript().
TEST_F(AcquisitionTest, AFailedDownloadWithoutAScriptAnswersDirectAndTheNextRequestTriesAgain) {
  // Expiry passed: a full refresh again, listeners told again.
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  MakeResolver();
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.download.live->Deliver(nullptr, 0);
  EXPECT_EQ(resolver_->state(), ScriptState::Settled);
  Tick();
  EXPECT_EQ(journal_, (Strings{"l:started", "l:location=0", "sink=DIRECT"}));
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING) << "the server may be back";
  // Three entries from the first round plus "l:started" and the location result of the second; the
  // second answer is still pending.
  EXPECT_EQ(journal_.size(), 5u);
  EXPECT_EQ(journal_[3], "l:started");
  parts_.download.live->Deliver(nullptr, 0);
  Tick();
  ReleaseResolver();
  journal_.clear();

  // Expiry not passed: the same URL is downloaded again.
  host_.settings().Remove(kConfiguredScriptUrlSetting);
  host_.settings().Set(kLastScriptUrlSetting, "http://last/proxy.pac");
  // An expiry in the future sends requests to UseKnownScript(). The failed download does not move
  // it, so the second request takes the same way and finds the URL in current_url_.
  parts_.disk.stored_expiry = parts_.now + 3600;
  parts_.download.urls.clear();
  MakeResolver();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.download.live->Deliver(nullptr, 0);
  Tick();
  EXPECT_EQ(resolver_->expiry(), parts_.now + 3600) << "the expiry is unchanged";
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  EXPECT_EQ(parts_.download.urls, (Strings{"http://last/proxy.pac", "http://last/proxy.pac"}));
  parts_.download.live->Deliver(nullptr, 0);
  Tick();
}

// Follows the whole path from discovery to answers. Two requests share one acquisition: the second
// joins the queue without another discovery, and both are answered in the order they came.
TEST_F(AcquisitionTest, DiscoveryReportingAUrlStartsItsDownloadAndEndsTheAgent) {
  MakeResolver();
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto a = Sink("a");
  auto b = Sink("b");
  EXPECT_EQ(Resolve(a.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(b.Get(), "http://b/", "b"), E_RESOLVE_PENDING);
  ASSERT_NE(parts_.discovery.live, nullptr);
  EXPECT_EQ(parts_.discovery.starts, (std::vector<DiscoveryMethod>{DiscoveryMethod::System}));
  // A timer tick while discovery still runs must answer nobody; the journal at the end would show
  // a premature DIRECT.
  Tick();

  parts_.discovery.live->Report("http://wpad/wpad.dat");
  // LocationFound() starts the download before it stops the agent, so the acquisition passes from
  // one to the other while the state stays Acquiring.
  EXPECT_EQ(parts_.discovery.live, nullptr) << "stopped and released";
  EXPECT_EQ(parts_.discovery.stops, 1);
  EXPECT_EQ(parts_.download.urls, (Strings{"http://wpad/wpad.dat"}));
  EXPECT_EQ(resolver_->state(), ScriptState::Acquiring) << "the download runs";
  EXPECT_EQ(resolver_->current_script_url(), "http://wpad/wpad.dat");
  Tick();
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_, (Strings{"l:started", "l:location=0", "a=http://a/|a", "b=http://b/|b"}));
}

// A report without a URL ends the acquisition by itself: the state settles, the failure is stamped
// with the current uptime and listeners hear E_FAIL.
TEST_F(AcquisitionTest, DiscoveryFindingNothingSettlesDirectAndHoldsOff) {
  MakeResolver();
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  host_.timer().Advance(250);
  parts_.discovery.live->Report(nullptr);
  EXPECT_EQ(resolver_->state(), ScriptState::Settled);
  EXPECT_EQ(resolver_->failure_tick(), host_.timer().UptimeTick());
  EXPECT_EQ(parts_.discovery.live, nullptr);
  Tick();
  EXPECT_EQ(journal_, (Strings{"l:started", "l:location=E_FAIL", "sink=DIRECT"}));

  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK) << "held off: answered at once";
  // Still one agent in total, so the second request was answered by the hold-off and not by a
  // quick second discovery.
  EXPECT_EQ(parts_.discovery.created, 1);
  ReleaseResolver();
  EXPECT_EQ(host_.settings().Get(kFailureTickSetting), std::to_string(host_.timer().UptimeTick()));
}

// The setting is compared without regard to letter case, and any text other than the WPAD name
// selects the system method, as does a missing setting.
TEST_F(AcquisitionTest, DiscoveryMethodComesFromTheSettings) {
  struct Case {
    std::optional<std::string> setting;
    DiscoveryMethod method;
  } cases[] = {
      {std::nullopt, DiscoveryMethod::System},
      {"system", DiscoveryMethod::System},
      {"wpad", DiscoveryMethod::Wpad},
      {"WPAD", DiscoveryMethod::Wpad},
      {"something else", DiscoveryMethod::System},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<missing>"));
    if (c.setting) {
      host_.settings().Set(kDiscoveryMethodSetting, *c.setting);
    } else {
      host_.settings().Remove(kDiscoveryMethodSetting);
    }
    MakeResolver();
    auto sink = Sink();
    Resolve(sink.Get(), "http://a/", "a");
    EXPECT_EQ(parts_.discovery.starts, (std::vector<DiscoveryMethod>{c.method}));
    parts_.discovery.live->Report(nullptr);
    Tick();
    ReleaseResolver();
    // Each case ends in a failed discovery, which the release has just stored. It must be removed
    // after the release, or the next resolver would hold discovery back and start nothing.
    host_.settings().Remove(kFailureTickSetting);
    parts_.discovery.starts.clear();
  }
}

// A refused request leaves nothing running that could report, so the deadline is what ends the
// wait. It counts from the start of the acquisition: the second request, made at 30 s, is answered
// at 60 s together with the first.
TEST_F(AcquisitionTest, ARefusedDownloadWaitsUntilTheDeadlineThenAnswersDirectInOrder) {
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  parts_.download.start_result = E_TRANSFER_REFUSED;
  MakeResolver();
  auto listener = Listener("l");
  resolver_->AddListener(listener.Get());
  auto a = Sink("a");
  auto b = Sink("b");
  EXPECT_EQ(Resolve(a.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  EXPECT_EQ(journal_, (Strings{"l:started"})) << "no location result for a refused request";
  EXPECT_EQ(resolver_->state(), ScriptState::Acquiring);
  host_.timer().RunFor(30'000);
  EXPECT_EQ(Resolve(b.Get(), "http://b/", "b"), E_RESOLVE_PENDING);
  // 30000 + 29899 = 59899 ms, so the deadline is 101 ms away; the next step reaches exactly 60000.
  host_.timer().RunFor(29'899);
  EXPECT_EQ(journal_.size(), 1u) << "still waiting just short of 60 s";

  host_.timer().RunFor(101);
  EXPECT_EQ(journal_, (Strings{"l:started", "a=DIRECT", "b=DIRECT"}));
  EXPECT_EQ(resolver_->state(), ScriptState::Settled);
  // Once the queue is empty no timer may stay armed, or the host would be woken for nothing.
  EXPECT_EQ(host_.timer().ArmedCount(), 0u);
  EXPECT_EQ(resolver_->failure_tick(), 0) << "not a failed discovery";

  parts_.download.start_result = S_OK;
  EXPECT_EQ(Resolve(a.Get(), "http://c/", "c"), E_RESOLVE_PENDING) << "acquisition starts again";
  // The fake lists refused requests too: one for the first acquisition, one for this. The second
  // waiting request had therefore started none of its own.
  EXPECT_EQ(parts_.download.urls, (Strings{kConfiguredUrl, kConfiguredUrl}));
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_.back(), "a=http://c/|c");
}

// The setting is in seconds: "5" becomes 5000 ms. AbandonAcquisition() has to stop the agent
// itself, since no report will come to do it.
TEST_F(AcquisitionTest, TheDeadlineEndsADiscoveryThatNeverReports) {
  host_.settings().Set(kAcquisitionDeadlineSetting, "5");
  MakeResolver();
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  ASSERT_NE(parts_.discovery.live, nullptr);
  host_.timer().RunFor(5'000);
  EXPECT_EQ(journal_, (Strings{"sink=DIRECT"}));
  EXPECT_EQ(parts_.discovery.live, nullptr) << "the agent is stopped and released";
  EXPECT_EQ(parts_.discovery.stops, 1);
}

// ReadSettingInt64() falls back to 0 for text that is no number, and EnterAcquiring() replaces
// values of 0 or less with the default.
TEST_F(AcquisitionTest, UnusableDeadlineSettingsMeanSixtySeconds) {
  for (const char* setting : {"0", "-5", "soon", ""}) {
    SCOPED_TRACE(setting);
    host_.settings().Set(kAcquisitionDeadlineSetting, setting);
    // With no agent and no URL nothing can end the acquisition early, so the moment of the answer
    // measures the deadline alone.
    parts_.discovery.refuse_creation = true;  // nothing can discover
    MakeResolver();
    auto sink = Sink();
    Resolve(sink.Get(), "http://a/", "a");
    // One millisecond short of 60000 there is no answer; the next one meets the "at least"
    // comparison in AcquisitionOverdue().
    host_.timer().RunFor(59'999);
    EXPECT_EQ(sink->AnswerCount(), 0u);
    host_.timer().RunFor(1);
    EXPECT_EQ(sink->OnlyText(), "DIRECT");
    ReleaseResolver();
  }
}

// Both ways of loading a script go through TakeScript(), which scans it; this covers the download.
// A keyword in a comment does not count, while the streaming script's own use of one turns
// direct_only() off.
TEST_F(AcquisitionTest, ADownloadedScriptIsScannedForKeywords) {
  MakeResolver();
  LoadScript("// mms: is mentioned only here\n" + std::string(kEchoScript));
  EXPECT_TRUE(resolver_->direct_only());
  ReleaseResolver();
  MakeResolver();
  LoadScript(kStreamingScript);
  EXPECT_FALSE(resolver_->direct_only());
}

// Runs a failed download, a failed discovery and a success, and compares the complete log. The
// host argument is null, so no request lines appear among the expected ones.
TEST_F(AcquisitionTest, AcquisitionLogLinesOnlyWithALog) {
  MakeResolver();
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", nullptr);
  parts_.discovery.live->Report("http://wpad/wpad.dat");
  parts_.download.live->Deliver(nullptr, 0);
  Tick();
  host_.timer().Advance(ProxyResolver::kFailureHoldOffMs);
  parts_.now += 1;
  Resolve(sink.Get(), "http://a/", nullptr);
  ASSERT_NE(parts_.discovery.live, nullptr);
  parts_.discovery.live->Report(nullptr);
  Tick();
  // The discovery that just found nothing would hold the next one back, so the hold-off has to run
  // out first.
  host_.timer().Advance(ProxyResolver::kFailureHoldOffMs);
  Resolve(sink.Get(), "http://a/", nullptr);
  parts_.discovery.live->Report("http://wpad/wpad.dat");
  parts_.download.live->Deliver(kEchoScript, parts_.now + 60);
  Tick();
  EXPECT_EQ(host_.log().Lines(),
            (Strings{"PAC script location: http://wpad/wpad.dat", "PAC script download failed",
                     "Proxy result: DIRECT", "No PAC script location found", "Proxy result: DIRECT",
                     "PAC script location: http://wpad/wpad.dat", "PAC script received",
                     "Proxy result: http://a/|"}));
  ReleaseResolver();

  host_.log().Clear();
  // The host now refuses the log interface, so the resolver works without one. The same path from
  // discovery to answer must run through and write nothing.
  host_.Refuse(HostLog::kIid);
  // Without a stored failure discovery is free to run, so the steps that would log are really
  // reached.
  host_.settings().Remove(kFailureTickSetting);
  MakeResolver();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.discovery.live->Report("http://wpad/wpad.dat");
  parts_.download.live->Deliver(kEchoScript, parts_.now + 60);
  Tick();
  EXPECT_TRUE(host_.log().Lines().empty());
}

}  // namespace
}  // namespace signpost
