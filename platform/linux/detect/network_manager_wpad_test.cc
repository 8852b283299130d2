// NetworkManager's wpad option as the detection reads it: a private dbus-daemon, and on it a
// stand-in for NetworkManager that answers property reads from a table the test fills.

#include "platform/linux/detect/network_manager_wpad.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/auto_proxy_detection.h"
#include "platform/linux/detect/lease_files.h"
#include "platform/linux/detect/wpad_detection.h"
#include "platform/scoped_temp_folder.h"

// Passed to posix_spawnp so that the daemon runs in the test's own environment; POSIX leaves this
// declaration to the program.
extern char** environ;

namespace signpost {
namespace {

// These must equal the names that NetworkManagerWpadUrl asks for: they become part of the table's
// keys, and a difference would look like a missing property.
constexpr char kManager[] = "/org/freedesktop/NetworkManager";
constexpr char kManagerInterface[] = "org.freedesktop.NetworkManager";
constexpr char kActiveInterface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kDhcp4Interface[] = "org.freedesktop.NetworkManager.DHCP4Config";

// A dbus-daemon of the test's own, listening in a temporary folder.
class PrivateBus {
 public:
  // When the file, the pipe or the spawn fails, address_ stays empty, and the tests skip
  // themselves on that.
  PrivateBus() {
    const std::string config =
        "<busconfig><type>session</type><listen>unix:path=" + folder_.Join("bus") +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n";
    if (!folder_.WriteFile("bus.conf", config)) return;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the daemon's standard output, where --print-address writes. The
    // read end is closed in the child, as only the test reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaints about limits it may not raise are no concern of the test's.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config_option = "--config-file=" + folder_.Join("bus.conf");
    // With --nofork the daemon stays the process that was spawned, so pid_ is the one to signal
    // and wait for.
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_option.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
    // pid_ has no defined value after a failed spawn. Zero tells the destructor that there is no
    // process to stop; kill with a pid of 0 would signal the test's own process group.
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The test's copy of the write end must be closed before reading. Otherwise a daemon that
    // exits without printing would not cause an end of file, and ReadLine would sit out its
    // timeout.
    close(out[1]);
    if (pid_ != 0) address_ = ReadLine(out[0]);
    close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ == 0) return;
    // waitpid reaps the child and makes sure it has ended before folder_, which holds its socket
    // and configuration, is destroyed.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  // Empty when the daemon could not be started.
  const std::string& address() const { return address_; }
  std::string MissingAddress() const { return "unix:path=" + folder_.Join("no-such-bus"); }

 private:
  // The daemon prints its address once it listens; a guard, not a measure, bounds the wait.
  static std::string ReadLine(int fd) {
    // Reads byte by byte to stop at the newline. The 30-second limit applies to each byte, and a
    // timeout, error or end of file returns what has arrived so far.
    std::string line;
    char c;
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 30000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  ScopedTempFolder folder_;
  pid_t pid_ = 0;
  std::string address_;
};

// A stand-in for NetworkManager: owns its bus name and answers
// org.freedesktop.DBus.Properties.Get for every path from `properties`, keyed by
// "PATH INTERFACE NAME"; a missing key answers an error, as for an unknown property.
class FakeNetworkManager {
 public:
  // Appends the property's variant to the reply.
  using Value = std::function<int(sd_bus_message* reply)>;

  // The address and client mode have to be set before the bus is started, and the name can be
  // requested only afterwards. Name and handler are in place before the thread starts, so a call
  // made once the constructor is done finds an owner. The first failing step leaves serving_ false
  // and starts no thread.
  explicit FakeNetworkManager(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.NetworkManager", 0) < 0 ||
        sd_bus_add_fallback(bus_, nullptr, "/", &FakeNetworkManager::Handle, this) < 0) {
      return;
    }
    serving_ = true;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeNetworkManager() {
    // The order matters: the thread uses bus_ until it ends, so it is told to stop and joined
    // before the connection is released.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

  bool serving() const { return serving_; }
  // Replaces the whole table, so nothing from an earlier case remains. The lock is needed because
  // Handle looks up properties on the serving thread.
  void Set(std::map<std::string, Value> properties) {
    std::lock_guard<std::mutex> lock(mutex_);
    properties_ = std::move(properties);
  }

  // Used both to fill the table and to look up a call, so the two agree on the format, such as
  // "/org/freedesktop/NetworkManager org.freedesktop.NetworkManager PrimaryConnection".
  static std::string Key(const std::string& path, const char* interface, const char* name) {
    return path + " " + interface + " " + name;
  }
  static Value Path(std::string path) {
    // The path is captured by copy because the function runs later, on the serving thread, when
    // the argument is gone.
    return [path](sd_bus_message* m) { return sd_bus_message_append(m, "v", "o", path.c_str()); };
  }
  static Value Paths(std::vector<std::string> paths) {
    return [paths](sd_bus_message* m) {
      // The array's length is known only at run time, so the containers are opened and closed by
      // hand, inner one closed first. r carries the first failure to the end and skips the
      // remaining steps.
      int r = sd_bus_message_open_container(m, 'v', "ao");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "o");
      for (const std::string& path : paths) {
        if (r >= 0) r = sd_bus_message_append(m, "o", path.c_str());
      }
      if (r >= 0) r = sd_bus_message_close_container(m);
      return r >= 0 ? sd_bus_message_close_container(m) : r;
    };
  }
  // DHCP options as NetworkManager gives them, every value a string, and one number among
  // them that a reader must step over.
  static Value Options(std::vector<std::pair<std::string, std::string>> options) {
    return [options](sd_bus_message* m) {
      int r = sd_bus_message_open_container(m, 'v', "a{sv}");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
      // Placed first so that the reader meets it before a wpad entry and has to skip its variant
      // and leave the entry to reach the next one.
      if (r >= 0) r = sd_bus_message_append(m, "{sv}", "lease_time", "u", 3600u);
      for (const auto& [key, value] : options) {
        if (r >= 0) r = sd_bus_message_append(m, "{sv}", key.c_str(), "s", value.c_str());
      }
      if (r >= 0) r = sd_bus_message_close_container(m);
      return r >= 0 ? sd_bus_message_close_container(m) : r;
    };
  }
  static Value WpadAsNumber() {
    return [](sd_bus_message* m) {
      // The 1 counts the dictionary's entries. The outer types are the expected ones, so reading
      // fails only at the entry's own variant, which holds a number instead of a string.
      return sd_bus_message_append(m, "v", "a{sv}", 1, "wpad", "u", 252u);
    };
  }

 private:
  // Runs inside sd_bus_process on the serving thread. Returning 0 leaves the message to other
  // handlers, 1 marks it as handled, and a negative value makes sd-bus answer a method call with
  // an error.
  static int Handle(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeNetworkManager*>(userdata);
    if (!sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "Get")) return 0;
    const char* interface = nullptr;
    const char* name = nullptr;
    if (sd_bus_message_read(call, "ss", &interface, &name) < 0) return -EINVAL;
    Value value;
    {
      // The function is copied under the lock and called after it is released, so a concurrent Set
      // cannot destroy it while it builds the reply.
      std::lock_guard<std::mutex> lock(self->mutex_);
      auto found = self->properties_.find(Key(sd_bus_message_get_path(call), interface, name));
      if (found != self->properties_.end()) value = found->second;
    }
    if (!value) {
      // sd_bus_error_setf fills in the error and returns a negative value, from which sd-bus sends
      // the error reply.
      return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = value(reply);
    // With a null bus the reply goes out on the connection it was created for.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    // Reached after a failed step as well, so the reply is released either way.
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }

  void Serve() {
    while (!stop_) {
      // A positive result means that something was processed and more may be queued, so the loop
      // goes on without waiting. Zero means idle, and a negative result ends the thread.
      int r = sd_bus_process(bus_, nullptr);
      if (r > 0) continue;
      if (r < 0) break;
      sd_bus_wait(bus_, 50'000);  // wakes to look at stop_
    }
  }

  // Once the thread runs, only it uses the connection, until the destructor has joined it.
  sd_bus* bus_ = nullptr;
  bool serving_ = false;
  // Atomic because the destructor sets it while Serve reads it on the other thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards properties_, which the tests replace and the serving thread reads.
  std::mutex mutex_;
  std::map<std::string, Value> properties_;
};

// The daemon and the fake are started once and shared by the suite's tests, so each test sets the
// properties it needs and relies on none left by another.
class NetworkManagerWpadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new PrivateBus;
    if (!bus_->address().empty()) manager_ = new FakeNetworkManager(bus_->address());
  }
  static void TearDownTestSuite() {
    // The fake goes first because it is still connected to the bus. Deleting a null manager_ does
    // nothing, which covers a daemon that did not start.
    delete manager_;
    delete bus_;
    manager_ = nullptr;
    bus_ = nullptr;
  }
  void SetUp() override {
    // manager_ is null when the daemon gave no address; serving() is false when the fake could not
    // connect or claim its name. A skip here keeps the test body from running.
    if (!manager_ || !manager_->serving()) GTEST_SKIP() << "no dbus-daemon to test with";
    ASSERT_EQ(setenv(kNetworkManagerBusVariable, bus_->address().c_str(), 1), 0);
  }
  void TearDown() override { unsetenv(kNetworkManagerBusVariable); }

  // Active(2) gives /org/freedesktop/NetworkManager/ActiveConnection/2, and Dhcp builds its paths
  // the same way.
  static std::string Active(int n) {
    return std::string(kManager) + "/ActiveConnection/" + std::to_string(n);
  }
  static std::string Dhcp(int n) {
    return std::string(kManager) + "/DHCP4Config/" + std::to_string(n);
  }

  static PrivateBus* bus_;
  static FakeNetworkManager* manager_;
};

PrivateBus* NetworkManagerWpadTest::bus_ = nullptr;
FakeNetworkManager* NetworkManagerWpadTest::manager_ = nullptr;

TEST_F(NetworkManagerWpadTest, WpadOptionOfThePrimaryThenTheOtherActiveConnections) {
  using F = FakeNetworkManager;
  const std::string primary = F::Key(kManager, kManagerInterface, "PrimaryConnection");
  const std::string active = F::Key(kManager, kManagerInterface, "ActiveConnections");
  // A lookup follows a chain: a connection's Dhcp4Config names a configuration object, whose
  // Options hold the wpad entry. A case may leave out a link to break the chain there.
  auto config_of = [](int n) { return F::Key(Active(n), kActiveInterface, "Dhcp4Config"); };
  auto options_of = [](int n) { return F::Key(Dhcp(n), kDhcp4Interface, "Options"); };
  struct {
    const char* name;
    std::map<std::string, F::Value> properties;
    std::string url;
  } cases[] = {
      {"primary connection",
       {{primary, F::Path(Active(1))},
        {active, F::Paths({Active(2), Active(1)})},
        {config_of(1), F::Path(Dhcp(1))},
        {options_of(1), F::Options({{"ip_address", "10.0.0.5"}, {"wpad", "http://p/wpad.dat"}})},
        {config_of(2), F::Path(Dhcp(2))},
        {options_of(2), F::Options({{"wpad", "http://other/wpad.dat"}})}},
       "http://p/wpad.dat"},
      {"primary without DHCP, another with",
       {{primary, F::Path(Active(1))},
        {active, F::Paths({Active(1), Active(2), Active(3)})},
        {config_of(1), F::Path("/")},
        {config_of(2), F::Path(Dhcp(2))},
        {options_of(2), F::Options({{"domain_name", "corp.example"}})},
        {config_of(3), F::Path(Dhcp(3))},
        {options_of(3), F::Options({{"wpad", "https://third.example:8443/proxy.pac"}})}},
       "https://third.example:8443/proxy.pac"},
      {"no primary connection",
       {{primary, F::Path("/")},
        {active, F::Paths({Active(4)})},
        {config_of(4), F::Path(Dhcp(4))},
        {options_of(4), F::Options({{"wpad", "http://only/wpad.dat"}})}},
       "http://only/wpad.dat"},
      {"a wpad option that is no plain URL",
       {{primary, F::Path(Active(1))},
        {active, F::Paths({Active(1)})},
        {config_of(1), F::Path(Dhcp(1))},
        {options_of(1), F::Options({{"wpad", "http://user@evil.example/wpad.dat"}})}},
       ""},
      {"a wpad option that is no text",
       {{primary, F::Path(Active(1))},
        {config_of(1), F::Path(Dhcp(1))},
        {options_of(1), F::WpadAsNumber()}},
       ""},
      {"properties of another type",
       {{primary, F::Options({{"wpad", "http://p/wpad.dat"}})}, {active, F::Path(Active(1))}},
       ""},
      {"no connections", {}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moving empties the row's table, which is used once; hence the loop's non-const reference.
    manager_->Set(std::move(c.properties));
    EXPECT_EQ(NetworkManagerWpadUrl(), c.url);
  }
}

TEST_F(NetworkManagerWpadTest, NoBusOrAnEmptyVariableIsNotFound) {
  manager_->Set({{FakeNetworkManager::Key(kManager, kManagerInterface, "PrimaryConnection"),
                  FakeNetworkManager::Path(Active(1))},
                 {FakeNetworkManager::Key(Active(1), kActiveInterface, "Dhcp4Config"),
                  FakeNetworkManager::Path(Dhcp(1))},
                 {FakeNetworkManager::Key(Dhcp(1), kDhcp4Interface, "Options"),
                  FakeNetworkManager::Options({{"wpad", "http://p/wpad.dat"}})}});
  // Shows first that this table does give a URL, so the empty answers below come from the variable
  // alone.
  ASSERT_EQ(NetworkManagerWpadUrl(), "http://p/wpad.dat");
  ASSERT_EQ(setenv(kNetworkManagerBusVariable, "", 1), 0);
  EXPECT_EQ(NetworkManagerWpadUrl(), "");
  ASSERT_EQ(setenv(kNetworkManagerBusVariable, bus_->MissingAddress().c_str(), 1), 0);
  EXPECT_EQ(NetworkManagerWpadUrl(), "");
}

TEST_F(NetworkManagerWpadTest, DhcpDetectionAsksNetworkManagerBeforeTheLeaseFiles) {
  // Both sources hold a URL, with different hosts, so the result tells which one answered.
  manager_->Set({{FakeNetworkManager::Key(kManager, kManagerInterface, "PrimaryConnection"),
                  FakeNetworkManager::Path(Active(1))},
                 {FakeNetworkManager::Key(Active(1), kActiveInterface, "Dhcp4Config"),
                  FakeNetworkManager::Path(Dhcp(1))},
                 {FakeNetworkManager::Key(Dhcp(1), kDhcp4Interface, "Options"),
                  FakeNetworkManager::Options({{"wpad", "http://nm/wpad.dat"}})}});
  ScopedTempFolder leases;
  ASSERT_TRUE(leases.WriteFile("dhclient.leases",
                               "lease {\n  option wpad \"http://lease/wpad.dat\";\n"
                               "  expire never;\n}\n"));
  ASSERT_EQ(setenv(kLeaseFoldersVariable, leases.path().c_str(), 1), 0);
  char url[256];
  // Answers false whatever it is given, so that no name lookup can supply the URL.
  auto no_dns = [](const char*) { return false; };
  EXPECT_EQ(DetectAutoProxyUrlWith(url, sizeof url, kDetectThroughDhcp, no_dns), 1);
  EXPECT_STREQ(url, "http://nm/wpad.dat");
  // Now each property read gets an error, and the unchanged lease file supplies the URL. This also
  // shows that the file was usable during the first call.
  manager_->Set({});
  EXPECT_EQ(DetectAutoProxyUrlWith(url, sizeof url, kDetectThroughDhcp, no_dns), 1);
  EXPECT_STREQ(url, "http://lease/wpad.dat");
  unsetenv(kLeaseFoldersVariable);
}

// Does not use the fixture, whose bus has the fake as owner of NetworkManager's name. On this bus
// nobody owns it, so the property calls fail.
TEST(NetworkManagerWpadNoServiceTest, ABusWithoutNetworkManagerIsNotFound) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to test with";
  ASSERT_EQ(setenv(kNetworkManagerBusVariable, bus.address().c_str(), 1), 0);
  EXPECT_EQ(NetworkManagerWpadUrl(), "");
  unsetenv(kNetworkManagerBusVariable);
}

}  // namespace
}  // namespace signpost
