#pragma once
// The messages between the resolver's process and its engine workers, as bytes: encoding
// and decoding only (the channel that carries them is WorkerChannel).
//
// Every frame on the channel is a 4-byte little-endian length, then that many bytes: a type
// byte and the message's fields. Integers are little-endian; a text is its 4-byte length and
// its bytes. A decoder reads only what the frame holds and answers false for anything short,
// long or out of range: what a worker sends is untrusted, as a compromised engine may send
// anything at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pac/script_error.h"

namespace signpost {

enum class WorkerMessageType : uint8_t {
  kEvaluate = 1,      // to the worker: WorkerRequest
  kNameQuestion = 2,  // from the worker: NameQuestion, answered by one kNameAnswer
  kNameAnswer = 3,    // to the worker: NameAnswer
  kOutcome = 4,       // from the worker: the evaluation's WorkerOutcome
  kReady = 5,         // from the worker: set up and sandboxed, waiting for requests
  kSharedMemory = 7,  // to the worker, over the socket with its file: the channel's memory
};

// Frames larger than these are refused by their reader (and end the worker).
// What a worker puts in one outcome at most: longer answers fail, alerts past it are dropped.
inline constexpr size_t kMaxAnswerBytes = size_t{16} << 20;
inline constexpr size_t kMaxAlertBytes = size_t{512} << 10;
inline constexpr size_t kMaxRequestFrameBytes = (size_t{256} << 20) + (size_t{64} << 10);
inline constexpr size_t kMaxReplyFrameBytes = kMaxAnswerBytes + kMaxAlertBytes + (size_t{64} << 10);
// Names longer than this are not looked up (no host name is).
inline constexpr size_t kMaxQuestionNameBytes = 1024;

// One evaluation. The script's text crosses once per worker: later requests name it by id.
struct WorkerRequest {
  uint64_t script_id = 0;
  std::optional<std::string> script_text;
  std::string url;
  std::string host;
  int64_t time_limit_ms = 0;  // 0: none
  uint64_t heap_bytes = 0;
  std::optional<std::string> fixed_local_address;
};

enum class NameQuestionKind : uint8_t {
  kLocalHostName = 1,  // this machine's host name
  kHost = 2,           // the first IPv4 address of a name (4 bytes, network order)
  kAddressList = 3,    // every address of a name, ';'-separated, IPv6 first
};

struct NameQuestion {
  NameQuestionKind kind = NameQuestionKind::kHost;
  std::string name;
};

struct NameAnswer {
  int32_t status = 0;
  std::string text;
};

// What an evaluation gave, as EvaluationOutcome carries it.
struct WorkerOutcome {
  int32_t status = 0;
  std::optional<std::string> result;
  std::optional<ScriptError> error;
  std::vector<std::string> alerts;
  // Answered in a child forked from the script's snapshot.
  bool from_snapshot = false;
};

std::string EncodeRequest(const WorkerRequest& request);
bool DecodeRequest(const std::string& payload, WorkerRequest* request);
std::string EncodeQuestion(const NameQuestion& question);
bool DecodeQuestion(const std::string& payload, NameQuestion* question);
std::string EncodeAnswer(const NameAnswer& answer);
bool DecodeAnswer(const std::string& payload, NameAnswer* answer);
std::string EncodeOutcome(const WorkerOutcome& outcome);
bool DecodeOutcome(const std::string& payload, WorkerOutcome* outcome);

}  // namespace signpost
