#pragma once
// What the engine benchmarks and the side-by-side tester share: the test data, the call
// script a resolver would build, and an engine owner that answers name lookups without a
// network.

#include <string>
#include <vector>

#include "pac/engine_owner.h"

namespace signpost::bench {

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
// The non-empty lines of a file.
std::vector<std::string> ReadLines(const std::string& path);

// The host a browser gives the script for the URL (BrowserUrl); "" when it is none.
std::string HostOfUrl(const std::string& url);

// The PAC script followed by the statement that passes FindProxyForURL(url, host) to
// setProxyResult, with both texts written as escaped string literals.
std::string CallScript(const std::string& pac, const std::string& url, const std::string& host);

// Records the last result and destroys each engine host, as the resolver does. No name
// resolves and the local host name is unknown: the benchmarks measure the engine, not DNS.
class OfflineEngineOwner : public EngineOwner {
 public:
  // Evaluates one call script; answers Evaluate's status.
  HResult Evaluate(const std::string& call_script);
  // Evaluates one request through ScriptEngineHost::EvaluateRequest.
  HResult EvaluateRequest(const std::string& pac, const std::string& url, const std::string& host);
  const std::string& last_result() const { return last_result_; }

  void EvaluationDone(ScriptEngineHost* engine, const char* result) override;
  HResult GetLocalHostNameForNatives(char* buffer, int32_t size) override;
  HResult LookupHostForNatives(const char* name, const struct hostent** entry) override;

 private:
  std::string last_result_;
};

}  // namespace signpost::bench
