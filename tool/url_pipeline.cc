/*
 * Queues lines in the caller's order, hands their requests to the host in batches and prints from
 * a second thread. Resolve and Refuse add to lines_ through Push; the host's callback fills in an
 * answer, and PrintInOrder takes finished lines off the front. mutex_ guards the queue and its
 * flags, while held_ stays with the calling thread.
 */
#include "tool/url_pipeline.h"

#include <utility>
#include <vector>

namespace signpost {

UrlPipeline::UrlPipeline(Host* host, Print print, Flush flush, size_t window)
    : host_(host),
      print_(std::move(print)),
      flush_(std::move(flush)),
      window_(window == 0 ? 1 : window) {
  printer_ = std::thread(&UrlPipeline::PrintInOrder, this);
}

UrlPipeline::~UrlPipeline() { (void)Finish(); }

void UrlPipeline::Resolve(const std::string& url, const std::string& name) {
  auto line = std::make_shared<Line>();
  line->url = url;
  line->name = name;
  // Comes before held_ grows: if Push has to wait, it sends only the earlier requests, whose lines
  // are already queued.
  Push(line);
  held_.push_back({url, name, [this, line](Answer answer) {
                     // Under the lock to the end: the pipeline may go once the printer has
                     // seen the line.
                     std::lock_guard<std::mutex> lock(mutex_);
                     line->answer = std::move(answer);
                     line->done = true;
                     // Only the line at the front lets the printer go on.
                     if (!lines_.empty() && lines_.front() == line) printable_.notify_one();
                   }});
  if (held_.size() >= kBatch) Send();
}

void UrlPipeline::Send() {
  if (held_.empty()) return;
  std::vector<ResolveRequest> requests;
  requests.swap(held_);
  host_->ResolveAllAsync(std::move(requests));
}

void UrlPipeline::Refuse(std::function<int()> refuse) {
  auto line = std::make_shared<Line>();
  line->refusal = std::move(refuse);
  line->done = true;
  Push(line);
}

int UrlPipeline::Finish() {
  Send();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    printable_.notify_one();
  }
  // The printer leaves only once lines_ is empty, so this waits for every callback that uses the
  // pipeline. A second call finds nothing to join and returns the same status.
  if (printer_.joinable()) printer_.join();
  return status_;
}

void UrlPipeline::Push(std::shared_ptr<Line> line) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (lines_.size() >= window_) {
    // The lines held back must be under way, or the window would never empty.
    lock.unlock();
    // Sent without the lock, since the answer callback takes mutex_ too.
    Send();
    lock.lock();
    waiting_for_room_ = true;
    // With a window of 4096, a full queue must shrink to 3072 lines before this goes on.
    room_.wait(lock, [this] { return lines_.size() <= RoomMark(); });
    waiting_for_room_ = false;
  }
  const bool printable = lines_.empty() && line->done;
  lines_.push_back(std::move(line));
  if (printable) printable_.notify_one();
}

void UrlPipeline::PrintInOrder() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    printable_.wait(lock, [this] {
      return (!lines_.empty() && lines_.front()->done) || (finishing_ && lines_.empty());
    });
    if (lines_.empty()) return;
    std::vector<std::shared_ptr<Line>> done;
    // Stops at the first unfinished line: with done, done, pending, done, two are taken and the
    // fourth waits its turn.
    while (!lines_.empty() && lines_.front()->done) {
      done.push_back(std::move(lines_.front()));
      lines_.pop_front();
    }
    if (waiting_for_room_ && lines_.size() <= RoomMark()) room_.notify_all();
    // Printing runs unlocked, so slow output holds up neither callbacks nor Push.
    lock.unlock();
    for (const auto& line : done) PrintLine(*line);
    if (flush_) flush_();
    lock.lock();
  }
}

void UrlPipeline::PrintLine(const Line& line) {
  const int status = line.refusal ? line.refusal() : print_(line.url, line.name, line.answer);
  // The first nonzero status stays; later ones do not replace it.
  if (status_ == 0) status_ = status;
}

}  // namespace signpost
