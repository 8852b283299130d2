#include "pac/engine_worker.h"

#include <js/MemoryCallbacks.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "pac/bound_texts.h"
#include "pac/engine_limits.h"
#include "pac/engine_owner.h"
#include "pac/engine_thread_context.h"
#include "pac/forkable_helper_threads.h"
#include "pac/script_engine_host.h"
#include "pac/worker_channel.h"
#include "pac/worker_wire.h"
#include "platform/worker_process.h"
#include "platform/worker_sandbox.h"

namespace signpost {
namespace {

// Reads the time zone while files can still be opened. The locale data that toLocaleString
// needs is compiled into the engine's libraries and loads fine later; loading it here would
// cost every worker's start some 6 ms.
constexpr char kWarmUpScript[] =
    "function FindProxyForURL(url, host) {"
    "  var now = new Date();"
    "  return String(now.getTimezoneOffset()) + now.toString();"
    "}";

// How long the worker polls before it sleeps: for the parent's answer to a name question
// (from its caches or the hosts file, tens of microseconds), and for the next request of a
// busy caller.
constexpr std::chrono::microseconds kAnswerSpin{300};
constexpr std::chrono::microseconds kNextRequestSpin{200};

std::atomic<bool> memory_exhausted{false};
WorkerChannel* memory_report_channel = nullptr;

// Called by the engine where an allocation failed, before anything is freed: no allocation
// here. The parent learns of it even if the worker does not survive what follows.
void OnOutOfMemory(JSContext*, void*) {
  if (memory_exhausted.exchange(true) || !memory_report_channel) return;
  memory_report_channel->NoteMemoryExhausted();
}

// The owner of one evaluation in the worker: keeps what the engine hands back and asks the
// parent for the natives' names.
class WorkerJobOwner final : public EngineOwner {
 public:
  WorkerJobOwner(WorkerChannel* channel, const WorkerRequest& request, WorkerOutcome* outcome)
      : channel_(channel), request_(request), outcome_(outcome) {}

  void EvaluationDone(ScriptEngineHost* engine, const char* result) override {
    if (result) outcome_->result = std::string(result);
    if (engine->error()) outcome_->error = *engine->error();
    delete engine;
  }

  HResult GetLocalHostNameForNatives(char* buffer, int32_t size) override {
    if (!buffer || size <= 0) return E_FAIL;
    NameAnswer answer = Ask(NameQuestionKind::kLocalHostName, "");
    if (answer.status != S_OK || answer.text.size() >= static_cast<size_t>(size)) return E_FAIL;
    std::memcpy(buffer, answer.text.c_str(), answer.text.size() + 1);
    return S_OK;
  }

  HResult LookupHostForNatives(const char* name, const struct hostent** entry) override {
    if (entry) *entry = nullptr;
    if (!name || !entry || std::strlen(name) > kMaxQuestionNameBytes) return E_HOST_NOT_FOUND;
    NameAnswer answer = Ask(NameQuestionKind::kHost, name);
    if (answer.status != S_OK) return answer.status;
    if (answer.text.size() != sizeof address_) return E_HOST_NOT_FOUND;
    std::memcpy(address_, answer.text.data(), sizeof address_);
    address_list_[0] = address_;
    address_list_[1] = nullptr;
    entry_ = hostent{};
    entry_.h_name = const_cast<char*>("");
    entry_.h_aliases = &no_alias_;
    entry_.h_addrtype = AF_INET;
    entry_.h_length = sizeof address_;
    entry_.h_addr_list = address_list_;
    *entry = &entry_;
    return S_OK;
  }

  HResult LookupAddressListForNatives(const char* name, std::string* list) override {
    if (list) list->clear();
    if (!name || !list || std::strlen(name) > kMaxQuestionNameBytes) return E_HOST_NOT_FOUND;
    NameAnswer answer = Ask(NameQuestionKind::kAddressList, name);
    if (answer.status == S_OK) *list = std::move(answer.text);
    return answer.status;
  }

  void OnAlert(ScriptEngineHost*, const char* text) override {
    const size_t length = text ? std::strlen(text) : 0;
    if (alert_bytes_ + length > kMaxAlertBytes) return;
    alert_bytes_ += length;
    outcome_->alerts.emplace_back(text ? text : "");
  }

  std::optional<std::string> FixedLocalAddressForNatives() override {
    return request_.fixed_local_address;
  }

 private:
  // A channel that fails here means the parent is gone or gave up on this worker.
  NameAnswer Ask(NameQuestionKind kind, const char* name) {
    NameAnswer answer;
    answer.status = E_HOST_NOT_FOUND;
    if (!channel_->Send(WorkerMessageType::kNameQuestion, EncodeQuestion({kind, name}))) _exit(0);
    WorkerChannel::Received received;
    if (channel_->Receive(kMaxRequestFrameBytes, std::nullopt, &received, kAnswerSpin) !=
            WorkerChannel::Status::kOk ||
        received.type != WorkerMessageType::kNameAnswer ||
        !DecodeAnswer(received.payload, &answer)) {
      _exit(1);
    }
    return answer;
  }

  WorkerChannel* const channel_;
  const WorkerRequest& request_;
  WorkerOutcome* const outcome_;
  size_t alert_bytes_ = 0;
  hostent entry_{};
  char address_[4] = {};
  char* address_list_[2] = {};
  char* no_alias_ = nullptr;
};

// A script whose evaluation in a fresh global costs this much or more, and that cannot run
// warm, is answered from a snapshot of its top level in a child forked per request: a fork
// costs well under a millisecond.
constexpr std::chrono::milliseconds kSnapshotWorth{2};

// The scripts this worker was sent, by id: the last two, as the engine's compiled cache, and
// how their requests are answered.
class ScriptTexts {
 public:
  struct Entry {
    uint64_t id = 0;
    std::shared_ptr<const std::string> text;
    // Requests fork from a snapshot; the snapshot has been made.
    bool fork = false;
    bool snapshot_made = false;
    // A snapshot was tried and the script cannot have one.
    bool no_snapshot = false;
  };

  void Put(uint64_t id, std::string text) {
    entries_[1] = std::move(entries_[0]);
    entries_[0] = Entry();
    entries_[0].id = id;
    entries_[0].text = std::make_shared<const std::string>(std::move(text));
  }
  Entry* Find(uint64_t id) {
    for (Entry& entry : entries_) {
      if (entry.text && entry.id == id) return &entry;
    }
    return nullptr;
  }

 private:
  Entry entries_[2];
};

unsigned CpuBackstopSeconds(int64_t time_limit_ms) {
  if (time_limit_ms <= 0) return 0;
  // The parent stops the worker at the time limit; this only ends a worker whose parent
  // cannot. Engine helper threads count too, hence the slack.
  return static_cast<unsigned>(std::min<int64_t>((time_limit_ms + 999) / 1000 * 2 + 2, 1 << 20));
}

// Moving the backstop costs three system calls, so requests that follow each other closely
// leave it where it is. CPU time grows no faster than the wall clock times the process's
// threads, so a request within kBackstopKept of the move still has more than its time limit
// before the backstop, which leaves twice the limit and two seconds.
constexpr std::chrono::milliseconds kBackstopKept{100};

struct CpuBackstop {
  std::optional<unsigned> seconds;
  std::chrono::steady_clock::time_point moved_at;
};
CpuBackstop cpu_backstop;

void KeepCpuBackstop(unsigned seconds) {
  const auto now = std::chrono::steady_clock::now();
  if (cpu_backstop.seconds == seconds && now - cpu_backstop.moved_at < kBackstopKept) return;
  SetCpuBackstop(seconds);
  cpu_backstop = CpuBackstop{seconds, now};
}

WorkerOutcome Evaluate(WorkerChannel* channel, const WorkerRequest& request,
                       const std::string& script) {
  WorkerOutcome outcome;
  EngineLimits limits;
  limits.evaluation_time = std::chrono::milliseconds(request.time_limit_ms);
  limits.gc_heap_bytes = static_cast<size_t>(request.heap_bytes);
  limits.memory_growth_bytes = 0;  // the kernel bounds this process's memory
  KeepCpuBackstop(CpuBackstopSeconds(request.time_limit_ms));
  memory_exhausted.store(false);
  const auto started = std::chrono::steady_clock::now();
  WorkerJobOwner owner(channel, request, &outcome);
  auto* engine = new ScriptEngineHost(&owner, limits);
  outcome.status =
      engine->EvaluateRequest(script.c_str(), request.url.c_str(), request.host.c_str());
  if (outcome.status == E_ENGINE_NOT_READY) delete engine;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (outcome.result && outcome.result->size() > kMaxAnswerBytes) {
    outcome.result.reset();
    outcome.status = E_FAIL;
    outcome.error = ScriptError{"the answer is longer than 16 MiB", 0, false};
  }
  if (outcome.status == S_OK) return outcome;
  // A stop by a bound names the bound.
  if (memory_exhausted.load()) {
    outcome.error = ScriptError{MemoryLimitText(limits.gc_heap_bytes), 0, false};
  } else if (request.time_limit_ms > 0 && elapsed >= limits.evaluation_time &&
             (!outcome.error || outcome.error->line == 0)) {
    outcome.error = ScriptError{TimeLimitText(request.time_limit_ms), 0, false};
  }
  return outcome;
}

// The warm-up's owner: answers nothing and keeps nothing.
class SilentOwner final : public EngineOwner {
 public:
  void EvaluationDone(ScriptEngineHost* engine, const char*) override { delete engine; }
  HResult GetLocalHostNameForNatives(char*, int32_t) override { return E_FAIL; }
  HResult LookupHostForNatives(const char*, const struct hostent** entry) override {
    *entry = nullptr;
    return E_HOST_NOT_FOUND;
  }
};

// After an evaluation in this process: a script that cannot run warm and whose fresh
// evaluation is dear forks from a snapshot from now on.
void NoteCost(ScriptTexts::Entry* script, std::chrono::steady_clock::duration cost) {
  if (script->fork || script->no_snapshot || cost < kSnapshotWorth) return;
  EngineThreadContext* context = EngineThreadContext::ForThisThread();
  script->fork = context && context->AnswersFresh(script->text->data(), script->text->size());
}

bool SnapshotReady(ScriptTexts::Entry* script, const WorkerRequest& request) {
  if (script->snapshot_made) return true;
  EngineLimits limits;
  limits.evaluation_time = std::chrono::milliseconds(request.time_limit_ms);
  limits.gc_heap_bytes = static_cast<size_t>(request.heap_bytes);
  limits.memory_growth_bytes = 0;
  SilentOwner owner;
  ScriptEngineHost engine(&owner, limits);
  script->snapshot_made = engine.PrepareSnapshot(script->text->c_str());
  if (!script->snapshot_made) {
    script->fork = false;
    script->no_snapshot = true;
  }
  return script->snapshot_made;
}

// Why a child that did not answer ended, for its request.
ScriptError ChildEnded(int status, const WorkerRequest& request) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    return ScriptError{TimeLimitText(request.time_limit_ms), 0, false};
  }
  return ScriptError{
      "stopped: the evaluation's process " + WorkerProcess::DescribeWaitStatus(status), 0, false};
}

constexpr int kChildFailed = 3;

[[noreturn]] void EndAsChildDid(int status) {
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    (void)signal(signal_number, SIG_DFL);
    (void)raise(signal_number);
  }
  _exit(WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : kChildFailed);
}

// Answers the request in a child forked from this process, from the script's snapshot:
// whatever the call changes ends with the child, so every request starts from the state
// the top level left. The child sends the outcome; a child that ends without one has the
// reason sent for it. False when no child could be made.
bool AnswerInChild(WorkerChannel* channel, const WorkerRequest& request,
                   const std::string& script) {
  PrepareForFork();
  const pid_t child = fork();
  if (child == 0) {
    AfterForkInChild();
    // A new process has used no CPU yet: its backstop counts from zero.
    cpu_backstop = CpuBackstop();
    EngineThreadContext* context = EngineThreadContext::ForThisThread();
    if (!context || !context->AfterForkInChild()) _exit(kChildFailed);
    WorkerOutcome outcome = Evaluate(channel, request, script);
    outcome.from_snapshot = true;
    _exit(channel->Send(WorkerMessageType::kOutcome, EncodeOutcome(outcome)) ? 0 : kChildFailed);
  }
  AfterForkInParent();
  if (child < 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool child_used_channel = channel->ResumeAfterChild();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // A child that ended otherwise after it used the channel may have sent its outcome, or be
  // owed an answer: another outcome from here could be read as the next request's. The
  // worker ends the way the child did, and the parent sees a worker gone.
  if (child_used_channel) EndAsChildDid(status);
  WorkerOutcome ended;
  ended.status = E_FAIL;
  ended.error = ChildEnded(status, request);
  (void)channel->Send(WorkerMessageType::kOutcome, EncodeOutcome(ended));
  return true;
}

}  // namespace

bool PrepareEngineWorker(size_t heap_bytes) {
  UseForkableHelperThreads();
  EngineLimits defaults;
  defaults.gc_heap_bytes = heap_bytes;
  defaults.memory_growth_bytes = 0;
  SetEngineLimits(defaults);
  EngineThreadContext* context = EngineThreadContext::ForThisThread();
  if (!context) return false;
  JS::SetOutOfMemoryCallback(context->cx(), &OnOutOfMemory, nullptr);
  // The C library's and the engine's time zone come from files: loaded now, kept after.
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm broken{};
  (void)localtime_r(&now, &broken);
  SilentOwner owner;
  auto* engine = new ScriptEngineHost(&owner, defaults);
  if (engine->EvaluateRequest(kWarmUpScript, "http://warm.up/", "warm.up") == E_ENGINE_NOT_READY) {
    delete engine;
    return false;
  }
  return true;
}

int ServeEngineWorker(int channel_fd) {
  WorkerChannel channel;
  if (!channel.Accept(channel_fd)) return 0;
  struct MemoryReport {
    explicit MemoryReport(WorkerChannel* channel) { memory_report_channel = channel; }
    ~MemoryReport() { memory_report_channel = nullptr; }
  } report(&channel);
  if (!channel.Send(WorkerMessageType::kReady, "")) return 0;
  ScriptTexts scripts;
  for (;;) {
    WorkerChannel::Received received;
    const WorkerChannel::Status status =
        channel.Receive(kMaxRequestFrameBytes, std::nullopt, &received, kNextRequestSpin);
    if (status == WorkerChannel::Status::kClosed) return 0;
    if (status != WorkerChannel::Status::kOk || received.type != WorkerMessageType::kEvaluate) {
      return 1;
    }
    WorkerRequest request;
    if (!DecodeRequest(received.payload, &request)) return 1;
    received.payload = std::string();
    if (request.script_text) scripts.Put(request.script_id, std::move(*request.script_text));
    ScriptTexts::Entry* script = scripts.Find(request.script_id);
    WorkerOutcome outcome;
    if (!script) {
      outcome.status = E_FAIL;
      outcome.error = ScriptError{"the engine worker was sent no script", 0, false};
    } else if (script->fork && SnapshotReady(script, request) &&
               AnswerInChild(&channel, request, *script->text)) {
      continue;
    } else {
      const auto started = std::chrono::steady_clock::now();
      outcome = Evaluate(&channel, request, *script->text);
      NoteCost(script, std::chrono::steady_clock::now() - started);
    }
    if (!channel.Send(WorkerMessageType::kOutcome, EncodeOutcome(outcome))) return 0;
  }
}

}  // namespace signpost
