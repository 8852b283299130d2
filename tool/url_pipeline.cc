#include "tool/url_pipeline.h"

#include <iostream>
#include <utility>
#include <vector>

namespace signpost {

UrlPipeline::UrlPipeline(Host* host, Print print, size_t window)
    : host_(host), print_(std::move(print)), window_(window == 0 ? 1 : window) {
  printer_ = std::thread(&UrlPipeline::PrintInOrder, this);
}

UrlPipeline::~UrlPipeline() { (void)Finish(); }

void UrlPipeline::Resolve(const std::string& url, const std::string& name) {
  auto line = std::make_shared<Line>();
  line->url = url;
  line->name = name;
  Push(line);
  host_->ResolveAsync(url, name, [this, line](Answer answer) {
    // Under the lock to the end: the pipeline may go once the printer has seen the line.
    std::lock_guard<std::mutex> lock(mutex_);
    line->answer = std::move(answer);
    line->done = true;
    changed_.notify_all();
  });
}

void UrlPipeline::Refuse(const std::string& message, int status) {
  auto line = std::make_shared<Line>();
  line->refusal = message;
  line->refusal_status = status;
  line->done = true;
  Push(line);
}

int UrlPipeline::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
  }
  if (printer_.joinable()) printer_.join();
  return status_;
}

void UrlPipeline::Push(std::shared_ptr<Line> line) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return lines_.size() < window_; });
  lines_.push_back(std::move(line));
  changed_.notify_all();
}

void UrlPipeline::PrintInOrder() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return (!lines_.empty() && lines_.front()->done) || (finishing_ && lines_.empty());
    });
    if (lines_.empty()) return;
    std::vector<std::shared_ptr<Line>> done;
    while (!lines_.empty() && lines_.front()->done) {
      done.push_back(std::move(lines_.front()));
      lines_.pop_front();
    }
    changed_.notify_all();  // room in the window
    lock.unlock();
    for (const auto& line : done) PrintLine(*line);
    lock.lock();
  }
}

void UrlPipeline::PrintLine(const Line& line) {
  int status = line.refusal_status;
  if (!line.refusal.empty()) {
    std::cerr << line.refusal << "\n";
  } else {
    status = print_(line.url, line.name, line.answer);
  }
  if (status_ == 0) status_ = status;
}

}  // namespace signpost
