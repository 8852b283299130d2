#pragma once
// SelfHostedCache: the engine's own self-hosted code in compiled form, kept for the process
// and, once a folder is named, in a file there for the next process.
//
// Every engine context starts by making the engine's built-in library (JS::InitSelfHostedCode).
// Parsing it costs about 15 to 25 ms, half of a one-URL run of the tool; decoding its
// compiled form costs about 2. The first context of a process parses it (unless a file
// holds it for this very build of the engine) and keeps the compiled bytes; every later
// context, on any thread, decodes them. The files carry the engine's build identity and a
// checksum: a file from another build, or a damaged one, is ignored (and the folder's is
// written afresh). Two files are read: the folder's, then the one the build puts beside the
// module (ShippedFilePath), so that even a first run decodes.
//
// Threads: any. Contexts are made one at a time (EngineThreadContext), but the cache does
// not rely on it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct JSContext;

namespace signpost {

class SelfHostedCache {
 public:
  static SelfHostedCache& Instance();

  // The name of the file in a folder (the host's, or the module's own).
  static constexpr char kFileName[] = "engine-self-hosted.cache";

  // The folder whose file keeps the compiled code between processes; empty: memory only.
  void SetFolder(const std::string& folder);

  // Makes cx's self-hosted code: from the kept bytes when there are any, else by parsing
  // (and keeping the result). False when the engine could not make it.
  bool InitContext(JSContext* cx);

  // The identity of the engine library that compiled code belongs to; installed as the
  // engine's build id before it starts. Empty when the library's identity is unknown (the
  // file is then neither read nor written).
  static const std::string& EngineBuildId();

  // The file's layout, apart from I/O: a header (magic, build id, length, checksum), then
  // the bytes. Decode answers false, leaving *bytes empty, for anything else.
  static std::string Encode(const std::string& build_id, const std::vector<uint8_t>& bytes);
  static bool Decode(const std::string& file, const std::string& build_id,
                     std::vector<uint8_t>* bytes);

  // The file beside the library (or program) that holds this code; empty when unknown.
  static std::string ShippedFilePath();
  // Decodes the file at path; false (bytes empty) when it is missing or no cache of this
  // very engine build.
  static bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);

 private:
  SelfHostedCache() = default;
  static bool KeepWritten(JSContext* cx, const uint8_t* data, size_t size);
  void LoadFileLocked();
  void StoreFileLocked();
  std::string FilePathLocked() const;

  std::mutex mutex_;
  std::string folder_;
  bool loaded_ = false;
  // Alive for the process: the engine reads decoded contexts' code from it until shutdown.
  std::vector<uint8_t>* bytes_ = new std::vector<uint8_t>();
};

}  // namespace signpost
