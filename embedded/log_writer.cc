/*
 * Formats log lines and hands them out under one mutex. Write bounds the caller's text and passes
 * it to Line, which prints it with time and level, flushes, then gives the observer the bare text.
 */
#include "embedded/log_writer.h"

#include <sys/time.h>

#include <cstring>
#include <ctime>

namespace signpost {
namespace {

const char* LevelName(int32_t level) {
  static const char* const kNames[] = {"emerg", "alert", "crit", "error",
                                       "warn",  "note",  "info", "debug"};
  return level >= 0 && level <= 7 ? kNames[level] : "log";
}

std::string TimeStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[40];
  size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  snprintf(text + n, sizeof text - n, ".%03ld", static_cast<long>(now.tv_usec / 1000));
  return text;
}

}  // namespace

LogWriter::LogWriter(FILE* stream) : stream_(stream) {}

void LogWriter::SetObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

HResult LogWriter::Write(int32_t level, int32_t, int32_t, const char* text, int32_t) {
  if (!text) return E_FAIL;
  // strnlen stops at 2047 bytes, so text with no terminator in that range is cut there instead of
  // being read further.
  Line(level, std::string(text, strnlen(text, 2047)));
  return S_OK;
}

void LogWriter::Line(int32_t level, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stream_) {
    fprintf(stream_, "%s %s: %s\n", TimeStamp().c_str(), LevelName(level), text.c_str());
    fflush(stream_);
  }
  // Runs with mutex_ held, so an observer must not call Line, Write or SetObserver on this writer:
  // the mutex is not recursive.
  if (observer_) observer_(text);
}

}  // namespace signpost
