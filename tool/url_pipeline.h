#pragma once
// UrlPipeline: resolves a list of URLs with several requests under way at once and prints
// the answers in the list's order. The host's engine threads evaluate side by side only when
// it has more than one request in hand; a window bounds how many, so memory stays flat over a
// list of any length. A thread of its own prints each answer as soon as those before it are
// out, so a list read from a terminal is answered line by line.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signpost/host.h"

namespace signpost {

class UrlPipeline {
 public:
  // Prints one answer and gives the exit status it calls for.
  using Print = std::function<int(const std::string& url, const std::string& name, const Answer&)>;
  // Pushes out what Print wrote: once for every run of answers printed together.
  using Flush = std::function<void()>;
  // Requests under way at most: enough that every engine has work queued while one of them
  // waits on a slow lookup or the printer catches up.
  static constexpr size_t kDefaultWindow = 4096;
  // Requests handed to the host together at most.
  static constexpr size_t kBatch = 256;

  // host must outlive the pipeline.
  UrlPipeline(Host* host, Print print, Flush flush, size_t window = kDefaultWindow);
  ~UrlPipeline();  // Finish()
  UrlPipeline(const UrlPipeline&) = delete;
  UrlPipeline& operator=(const UrlPipeline&) = delete;

  // Asks for url's answer (name is the host name the script sees). Waits first while the
  // window is full. The request is held back until Send, until kBatch requests are held, or
  // until the pipeline would wait: a run of requests reaches the host in one hand-over.
  void Resolve(const std::string& url, const std::string& name);
  // Hands the requests held back to the host.
  void Send();
  // A line that is no request: `refuse` runs in its turn (it prints why) and gives the
  // exit status the line calls for.
  void Refuse(std::function<int()> refuse);
  // Waits for every answer and prints the rest; the worst exit status of all lines.
  int Finish();

 private:
  struct Line {
    std::string url;
    std::string name;
    std::function<int()> refusal;
    bool done = false;
    Answer answer;
  };

  void Push(std::shared_ptr<Line> line);
  // Lines held before a full window lets Push go on: a waiting reader is woken once per
  // quarter of the window, not once per line.
  size_t RoomMark() const { return window_ - std::max<size_t>(window_ / 4, 1); }
  // The printing thread: prints the lines at the front that are done, until Finish.
  void PrintInOrder();
  void PrintLine(const Line& line);

  Host* const host_;
  const Print print_;
  const Flush flush_;
  const size_t window_;
  int status_ = 0;
  std::mutex mutex_;
  std::condition_variable printable_;  // the front line is done, or Finish was called
  std::condition_variable room_;       // the window is down to RoomMark
  bool waiting_for_room_ = false;
  // Reader's thread only: requests not yet handed to the host.
  std::vector<ResolveRequest> held_;
  std::deque<std::shared_ptr<Line>> lines_;
  bool finishing_ = false;
  std::thread printer_;
};

}  // namespace signpost
