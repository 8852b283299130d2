/*
 * Checks how GSettings values turn into a DesktopProxy. The tests write through GIO directly,
 * while the reader goes through its own table of functions; both meet in the memory backend of
 * this process. SetUp resets the keys that the tests write, so the tests do not depend on their
 * order.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "embedded/desktop_proxy.h"

namespace signpost {
namespace {

// GNOME's settings in the in-memory GSettings backend of this process, which the reader
// then sees as the desktop's.
class GnomeProxySettingsTest : public ::testing::Test {
 protected:
  // GIO picks its default backend once, when it is first needed, so the variable must be set
  // before any GSettings object is made.
  static void SetUpTestSuite() { g_setenv("GSETTINGS_BACKEND", "memory", TRUE); }

  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    // Skipping returns from SetUp here and the test body does not run, but TearDown still does.
    if (!schema) GTEST_SKIP() << "org.gnome.system.proxy is not installed";
    g_settings_schema_unref(schema);
    proxy_ = g_settings_new("org.gnome.system.proxy");
    http_ = g_settings_get_child(proxy_, "http");
    socks_ = g_settings_get_child(proxy_, "socks");
    // Values in the memory backend outlast a test. A reset also removes the user value, which
    // makes the mode count as not chosen again.
    for (const char* key : {"mode", "autoconfig-url", "ignore-hosts"}) {
      g_settings_reset(proxy_, key);
    }
    for (GSettings* child : {http_, socks_}) {
      g_settings_reset(child, "host");
      g_settings_reset(child, "port");
    }
  }

  void TearDown() override {
    for (GSettings* settings : {http_, socks_, proxy_}) {
      // The pointers are still null when SetUp skipped the test.
      if (settings) g_object_unref(settings);
    }
  }

  GSettings* proxy_ = nullptr;
  GSettings* http_ = nullptr;
  GSettings* socks_ = nullptr;
};

// After the reset the mode still reads as its default, but no user value exists.
TEST_F(GnomeProxySettingsTest, UntouchedSettingsSayNothing) {
  EXPECT_EQ(ReadGnomeProxySettings().mode, DesktopProxy::Mode::kUnset);
}

TEST_F(GnomeProxySettingsTest, ModesAsLibproxyReadsThem) {
  // Writing "none" stores a user value even though it equals the default, which turns unset into
  // direct.
  g_settings_set_string(proxy_, "mode", "none");
  EXPECT_EQ(ReadGnomeProxySettings().mode, DesktopProxy::Mode::kDirect);

  g_settings_set_string(proxy_, "mode", "auto");
  // The script address is still empty from the reset, so "auto" means discovery.
  EXPECT_EQ(ReadGnomeProxySettings().mode, DesktopProxy::Mode::kDiscover);

  g_settings_set_string(proxy_, "autoconfig-url", "http://wpad.corp/proxy.pac");
  DesktopProxy desktop = ReadGnomeProxySettings();
  EXPECT_EQ(desktop.mode, DesktopProxy::Mode::kScript);
  EXPECT_EQ(desktop.script_url, "http://wpad.corp/proxy.pac");
  EXPECT_EQ(desktop.source, "GNOME (org.gnome.system.proxy)");
}

TEST_F(GnomeProxySettingsTest, ManualProxiesAndTheirBypassList) {
  g_settings_set_string(proxy_, "mode", "manual");
  g_settings_set_string(http_, "host", "web.corp");
  g_settings_set_int(http_, "port", 3128);
  // A bare IPv6 address, to show that the reader adds the brackets.
  g_settings_set_string(socks_, "host", "::1");
  g_settings_set_int(socks_, "port", 1080);
  const gchar* bypass[] = {"localhost", "*.corp", nullptr};
  g_settings_set_strv(proxy_, "ignore-hosts", bypass);
  DesktopProxy desktop = ReadGnomeProxySettings();
  ASSERT_EQ(desktop.mode, DesktopProxy::Mode::kManual);
  EXPECT_EQ(desktop.manual.http, "web.corp:3128");
  EXPECT_EQ(desktop.manual.https, "");  // a host without a port is no proxy
  EXPECT_EQ(desktop.manual.socks, "[::1]:1080");
  EXPECT_EQ(desktop.manual.bypass, (std::vector<std::string>{"localhost", "*.corp"}));
}

}  // namespace
}  // namespace signpost
