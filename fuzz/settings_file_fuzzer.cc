// The settings file reader over any file contents. The input is written to a scratch file
// and loaded; every text value must read back as the file held it. A write then replaces the
// file: a file that was not a settings file, or held values other than texts, must survive
// byte for byte as "<name>.corrupt", and the new file must load again with the same texts
// and the written one.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "embedded/host_value.h"
#include "embedded/settings_file.h"
#include "fuzz/fuzz_check.h"

namespace signpost {
namespace {

constexpr char kWrittenKey[] = "FuzzWritten";
constexpr char kWrittenValue[] = "written value";

struct Scratch {
  Scratch() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/signpost-fuzz-settings-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    path = folder + "/settings.json";
  }
  ~Scratch() {
    const std::string command = "rm -rf '" + folder + "'";
    (void)std::system(command.c_str());
  }
  std::string folder;
  std::string path;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text values of a JSON object, or none; `is_settings` tells whether the file is an
// object of nothing but texts.
std::map<std::string, std::string> ValuesIn(const std::string& bytes, bool* is_settings) {
  std::map<std::string, std::string> values;
  nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
  *is_settings = doc.is_object();
  if (!doc.is_object()) return values;
  for (auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      values[key] = value.get<std::string>();
    } else {
      *is_settings = false;
    }
  }
  return values;
}

// The value's text as the module reads it: up to its terminator.
std::string ReadKey(SettingsFile* settings, const std::string& key, bool* present) {
  HostValue* value = nullptr;
  FUZZ_CHECK(settings->Read(key.c_str(), &value) == S_OK);
  *present = value != nullptr;
  if (!value) return "";
  std::string text(value->Text());
  FUZZ_CHECK(static_cast<size_t>(value->Length()) >= text.size());
  value->Release();
  return text;
}

void CheckValues(SettingsFile* settings, const std::map<std::string, std::string>& values) {
  for (const auto& [key, expected] : values) {
    // A key with a zero byte in it cannot be asked for: keys are zero-terminated texts.
    if (key.find('\0') != std::string::npos) continue;
    bool present = false;
    const std::string text = ReadKey(settings, key, &present);
    FUZZ_CHECK(present && text == expected.substr(0, expected.find('\0')));
  }
}

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace signpost;
  Scratch& scratch = TheScratch();
  (void)unlink((scratch.path + ".corrupt").c_str());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  WriteFile(scratch.path, bytes);
  bool is_settings = false;
  std::map<std::string, std::string> values = ValuesIn(bytes, &is_settings);

  auto settings = MakeCounted<SettingsFile>(scratch.path);
  std::string problem;
  const bool loaded = settings->Load(&problem);
  FUZZ_CHECK(loaded == (is_settings || bytes.empty()));
  CheckValues(settings.Get(), values);

  ComPtr<HostValue> value = HostValueImpl::Make(kWrittenValue);
  FUZZ_CHECK(settings->Write(kWrittenKey, value.Get()) == S_OK);
  if (!loaded) FUZZ_CHECK(ReadFile(scratch.path + ".corrupt") == bytes);

  values.erase(kWrittenKey);
  auto again = MakeCounted<SettingsFile>(scratch.path);
  FUZZ_CHECK(again->Load(nullptr));
  CheckValues(again.Get(), values);
  bool present = false;
  FUZZ_CHECK(ReadKey(again.Get(), kWrittenKey, &present) == kWrittenValue && present);
  return 0;
}
