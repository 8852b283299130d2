/*
 * Drives one worker process from the parent's side. Evaluate makes sure a live worker exists,
 * sends it the request, then loops over its messages, answering name questions until an outcome, a
 * hang-up or the deadline ends the wait. Process, channel and the record of what the worker was
 * sent belong together: Discard resets them as one after a failed exchange, and the next request
 * starts afresh. Facts about a lost worker must therefore be read before Discard runs.
 */
#include "pac/engine_worker_client.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <optional>
#include <utility>

#include "host/host_engine_workers.h"
#include "pac/bound_texts.h"
#include "pac/worker_wire.h"

namespace signpost {
namespace {

// A worker that does not take a request within this is treated as dead.
constexpr std::chrono::seconds kSendTimeout{10};
constexpr int32_t kLocalNameSize = 256;
// How long the pool thread polls for the worker's next message before it sleeps.
constexpr std::chrono::microseconds kReplySpin{300};

EvaluationOutcome Failure(std::string message) {
  EvaluationOutcome outcome;
  outcome.status = E_FAIL;
  outcome.error = ScriptError{std::move(message), 0, false};
  return outcome;
}

}  // namespace

EngineWorkerClient::~EngineWorkerClient() {
  if (killed_.load() && !launch_.wait_for_killed) (void)process_.Release();
}

bool EngineWorkerClient::EnsureStarted(std::string* error) {
  if (process_.running() && channel_.open()) return true;
  (void)Discard();
  // Kill stores killed_ before it signals, so one that came too early to hit the new process is
  // caught by the second check below.
  if (killed_.load()) {
    *error = "the evaluations were stopped";
    return false;
  }
  int fd = -1;
  // Bytes become whole MiB: 67108864 >> 20 is 64. Below 1 MiB this gives 0, which the worker's Run
  // refuses.
  const std::vector<std::string> args = EngineWorkerArguments(launch_.heap_bytes >> 20);
  pid_t started = 0;
  if (launch_.take_started && launch_.take_started(launch_.program, args, &started, &fd)) {
    process_.Adopt(started);
  } else if (!process_.Spawn(launch_.program, args, &fd, error)) {
    return false;
  }
  // A Kill that came while the worker was being started finds it now.
  if (killed_.load()) process_.Kill();
  if (!channel_.Offer(fd, error)) {
    (void)Discard();
    return false;
  }
  channel_.SetSendTimeout(kSendTimeout);
  return true;
}

bool EngineWorkerClient::Alive() {
  if (!process_.running() || !channel_.open()) return false;
  // An idle worker's channel holds at most its ready message; a hang-up means it is gone.
  pollfd watched{channel_.fd(), POLLIN, 0};
  // The zero timeout only looks and does not wait. A failed poll counts as a dead worker, which
  // costs a restart and no request.
  if (poll(&watched, 1, 0) < 0) return false;
  return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Clearing sent_script_ makes the next request carry the text again, as a fresh worker holds none;
// sent_id_ keeps counting. A worker that had already ended keeps its own wait status despite the
// kill, so callers can still see a signal such as SIGXCPU.
int EngineWorkerClient::Discard() {
  channel_.Close();
  served_ = false;
  ready_ = false;
  sent_script_.reset();
  process_.Kill();
  return process_.Reap();
}

// The second attempt's outcome stands: Discard has cleared served_, so killed_idle cannot be set
// again. If the kill came from Kill, that attempt fails in EnsureStarted.
EvaluationOutcome EngineWorkerClient::Evaluate(const EvaluationJob& job,
                                               EvaluationPool::Names* names) {
  if (!job.script) return EvaluationOutcome{};
  bool killed_idle = false;
  EvaluationOutcome outcome = EvaluateOnce(job, names, &killed_idle);
  // A worker killed from outside just before the request reached it had not begun it: the
  // request goes to a fresh worker, once.
  if (killed_idle) outcome = EvaluateOnce(job, names, &killed_idle);
  return outcome;
}

EvaluationOutcome EngineWorkerClient::EvaluateOnce(const EvaluationJob& job,
                                                   EvaluationPool::Names* names,
                                                   bool* killed_idle) {
  *killed_idle = false;
  std::string error;
  // A worker that died while idle (killed from outside, say) costs no request.
  if (!Alive()) (void)Discard();
  const bool served_before = served_;
  if (!EnsureStarted(&error)) return Failure("the engine worker could not be started: " + error);
  WorkerRequest request;
  // Compares pointers, not text. Scripts A, A, B, A go out with ids 1, 1, 2, 3, and with text for
  // all but the second request, since this side remembers one script.
  if (sent_script_ != job.script) {
    request.script_text = *job.script;
    sent_script_ = job.script;
    ++sent_id_;
  }
  request.script_id = sent_id_;
  request.url = job.url;
  request.host = job.host;
  const int64_t limit_ms = std::max<int64_t>(job.limits.evaluation_time.count(), 0);
  request.time_limit_ms = limit_ms;
  request.heap_bytes = job.limits.gc_heap_bytes;
  request.fixed_local_address = job.fixed_local_address;
  const size_t memory_bytes = job.limits.gc_heap_bytes;
  std::optional<WorkerChannel::Clock::time_point> deadline;
  // A limit of 1000 ms gives a deadline 1200 ms from now; a limit of 0 leaves it unset and the
  // wait unbounded.
  if (limit_ms > 0) {
    deadline = WorkerChannel::Clock::now() + std::chrono::milliseconds(limit_ms) + kGrace;
  }
  // Must come before the send: a mark left from an earlier request would mislabel this one's
  // failure, and clearing later could wipe this request's own mark.
  channel_.ClearMemoryExhausted();
  if (!channel_.Send(WorkerMessageType::kEvaluate, EncodeRequest(request))) {
    const int status = Discard();
    // Killed while idle, its socket already shut: the request never reached it.
    *killed_idle = served_before && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return Failure("stopped: the engine worker " + WorkerProcess::DescribeWaitStatus(status));
  }
  bool replied = false;
  for (;;) {
    WorkerChannel::Received received;
    const WorkerChannel::Status status =
        channel_.Receive(kMaxReplyFrameBytes, deadline, &received, kReplySpin);
    if (status == WorkerChannel::Status::kTimedOut) {
      const bool memory_exhausted = channel_.memory_exhausted();
      (void)Discard();
      return Failure(memory_exhausted ? MemoryLimitText(memory_bytes) : TimeLimitText(limit_ms));
    }
    if (status == WorkerChannel::Status::kClosed) {
      // Discard resets ready_ and closes the channel, so both facts are taken first.
      const bool started = ready_;
      const bool memory_exhausted = channel_.memory_exhausted();
      const int wait_status = Discard();
      // A worker that ends before kReady, for instance because its sandbox could not be entered,
      // is reported as a failed start.
      if (!started && !replied) {
        return Failure("the engine worker could not be started: it " +
                       WorkerProcess::DescribeWaitStatus(wait_status));
      }
      *killed_idle =
          served_before && !replied && WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL;
      // The memory mark goes first because the signal that ends such a worker need not point to
      // memory. SIGXCPU comes from the CPU backstop, 4 seconds for a limit of 1000 ms.
      if (memory_exhausted) return Failure(MemoryLimitText(memory_bytes));
      if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGXCPU) {
        return Failure(TimeLimitText(limit_ms));
      }
      return Failure("stopped: the engine worker " +
                     WorkerProcess::DescribeWaitStatus(wait_status));
    }
    bool well_formed = status == WorkerChannel::Status::kOk;
    // Even a name question counts as a reply: the script has begun, so the request must not be
    // sent again.
    if (well_formed && received.type != WorkerMessageType::kReady) replied = true;
    if (well_formed) {
      switch (received.type) {
        case WorkerMessageType::kReady:
          ready_ = true;
          continue;
        case WorkerMessageType::kNameQuestion:
          well_formed = Answer(received.payload, names);
          // The worker's clock ran while the parent looked the name up; it gets its grace.
          if (well_formed && deadline) {
            // The maximum never shortens the wait: with 900 ms left nothing changes, with 50 ms
            // left the worker gets 200.
            deadline = std::max(*deadline, WorkerChannel::Clock::now() + kGrace);
          }
          if (well_formed) continue;
          break;
        case WorkerMessageType::kOutcome: {
          WorkerOutcome reply;
          // An undecodable outcome leaves the switch and ends as a malformed message below.
          if (!DecodeOutcome(received.payload, &reply)) break;
          EvaluationOutcome outcome;
          outcome.status = reply.status;
          outcome.result = std::move(reply.result);
          outcome.error = std::move(reply.error);
          outcome.alerts = std::move(reply.alerts);
          outcome.from_snapshot = reply.from_snapshot;
          served_ = true;
          return outcome;
        }
        default:
          break;
      }
    }
    (void)Discard();
    return Failure("stopped: the engine worker sent a malformed message");
  }
}

// False means only that the question could not be decoded. A failed lookup, or no names at all, is
// still answered, with a failing status, because the worker blocks until an answer comes.
bool EngineWorkerClient::Answer(const std::string& payload, EvaluationPool::Names* names) {
  NameQuestion question;
  if (!DecodeQuestion(payload, &question)) return false;
  NameAnswer answer;
  answer.status = E_HOST_NOT_FOUND;
  if (names) {
    switch (question.kind) {
      case NameQuestionKind::kLocalHostName: {
        char name[kLocalNameSize] = "";
        answer.status = names->GetLocalHostName(name, kLocalNameSize);
        // Ends the string even if the name filled the buffer, so at most 255 characters are read.
        name[kLocalNameSize - 1] = '\0';
        if (answer.status == S_OK) answer.text = name;
        break;
      }
      case NameQuestionKind::kHost: {
        const hostent* entry = nullptr;
        answer.status = names->LookupHost(question.name.c_str(), &entry);
        if (answer.status == S_OK && entry && entry->h_length == 4 && entry->h_addr_list &&
            entry->h_addr_list[0]) {
          answer.text.assign(entry->h_addr_list[0], 4);
        } else if (answer.status == S_OK) {
          answer.status = E_HOST_NOT_FOUND;
        }
        break;
      }
      case NameQuestionKind::kAddressList:
        answer.status = names->LookupAddressList(question.name.c_str(), &answer.text);
        break;
    }
  }
  // Drops whatever a failed lookup may have written into the text.
  if (answer.status != S_OK) answer.text.clear();
  // A worker gone meanwhile shows as a closed channel at the next read.
  (void)channel_.Send(WorkerMessageType::kNameAnswer, EncodeAnswer(answer));
  return true;
}

}  // namespace signpost
