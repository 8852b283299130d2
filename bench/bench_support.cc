/*
 * Builds script text from a PAC file and a URL, and runs it on a new engine for each evaluation.
 * The engine reports back through EvaluationDone, which keeps the result and destroys the engine;
 * the evaluating methods delete it themselves only when it was not ready. Name lookups fail at
 * once.
 */
#include "bench/bench_support.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "pac/script_engine_host.h"
#include "support/browser_url.h"

namespace signpost::bench {

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string HostOfUrl(const std::string& url) {
  std::optional<BrowserUrl> parsed = BrowserUrl::Parse(url);
  return parsed ? parsed->host() : std::string();
}

namespace {

// A single-quoted script string literal of text; bytes outside printable ASCII as \xNN, so
// that the engine reads each as the Latin-1 character the natives give back as that byte.
std::string Literal(const std::string& text) {
  std::string literal = "'";
  // Unsigned, so that byte 0xE9 formats as \xE9 and is not sign-extended.
  for (unsigned char c : text) {
    if (c == '\'' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Backslash, x, two hex digits and the terminator.
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\x%02X", c);
      literal += escape;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "'";
}

}  // namespace

std::string CallScript(const std::string& pac, const std::string& url, const std::string& host) {
  // The newline ends a // comment on the script's last line, and the semicolon ends a last
  // statement written without one.
  return pac + "\n;setProxyResult(FindProxyForURL(" + Literal(url) + ", " + Literal(host) + "));\n";
}

HResult OfflineEngineOwner::Evaluate(const std::string& call_script) {
  auto* engine = new ScriptEngineHost(this);
  HResult hr = engine->Evaluate(call_script.c_str());
  // With other statuses EvaluationDone is relied on to have deleted the engine, so only hr is
  // looked at here.
  if (hr == E_ENGINE_NOT_READY) delete engine;
  return hr;
}

HResult OfflineEngineOwner::EvaluateRequest(const std::string& pac, const std::string& url,
                                            const std::string& host) {
  auto* engine = new ScriptEngineHost(this);
  HResult hr = engine->EvaluateRequest(pac.c_str(), url.c_str(), host.c_str());
  if (hr == E_ENGINE_NOT_READY) delete engine;
  return hr;
}

void OfflineEngineOwner::EvaluationDone(ScriptEngineHost* engine, const char* result) {
  // Copied before the delete, so the text does not depend on the engine's memory; null is kept as
  // an empty string.
  last_result_ = result ? result : "";
  delete engine;
}

HResult OfflineEngineOwner::GetLocalHostNameForNatives(char*, int32_t) { return E_FAIL; }

HResult OfflineEngineOwner::LookupHostForNatives(const char*, const hostent** entry) {
  *entry = nullptr;
  return E_HOST_NOT_FOUND;
}

}  // namespace signpost::bench
