/*
 * Turns the worker messages into byte strings and back. Each Encode function appends its fields
 * through a WireWriter, and the matching Decode function takes them from a WireReader in the same
 * order. Fields carry no tag or name, so a field added, dropped or moved on one side must change
 * on the other too. Decoders write into the caller's struct as they go, so after a false answer it
 * may be half filled. Each of them finishes with Done(), which makes leftover bytes a failure as
 * well.
 */
#include "pac/worker_wire.h"

#include <cstring>

namespace signpost {
namespace {

class WireWriter {
 public:
  void U8(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void U32(uint32_t value) {
    // Shifting fixes the order whatever the machine's own is: 0x0102 goes out as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<uint8_t>(value >> shift));
  }
  void U64(uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) U8(static_cast<uint8_t>(value >> shift));
  }
  void Text(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    bytes_ += text;
  }
  // The presence byte keeps an absent text apart from an empty one: absent is 00, empty is 01 00
  // 00 00 00.
  void OptionalText(const std::optional<std::string>& text) {
    U8(text ? 1 : 0);
    if (text) Text(*text);
  }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads fields in order; once a read fails every later one fails too.
class WireReader {
 public:
  explicit WireReader(const std::string& bytes) : bytes_(bytes) {}

  bool U8(uint8_t* value) {
    if (!Has(1)) return false;
    *value = static_cast<uint8_t>(bytes_[at_++]);
    return true;
  }
  bool U32(uint32_t* value) {
    if (!Has(4)) return false;
    *value = 0;
    // Going through uint8_t keeps a byte of 0xFF at 255 where char is signed; sign extension would
    // set the higher bits too.
    for (int i = 0; i < 4; ++i) *value |= uint32_t{static_cast<uint8_t>(bytes_[at_++])} << (8 * i);
    return true;
  }
  bool U64(uint64_t* value) {
    if (!Has(8)) return false;
    *value = 0;
    for (int i = 0; i < 8; ++i) *value |= uint64_t{static_cast<uint8_t>(bytes_[at_++])} << (8 * i);
    return true;
  }
  bool Bool(bool* value) {
    uint8_t byte = 0;
    // A byte of 2 or more was read without trouble, so Fail() is called here to make the refusal
    // stick for later reads.
    if (!U8(&byte) || byte > 1) return Fail();
    *value = byte == 1;
    return true;
  }
  bool Text(std::string* text, size_t max_bytes) {
    uint32_t length = 0;
    // All three checks come before the copy, so a claimed length of 4,000,000,000 in a ten-byte
    // payload allocates nothing.
    if (!U32(&length) || length > max_bytes || !Has(length)) return Fail();
    text->assign(bytes_, at_, length);
    at_ += length;
    return true;
  }
  bool OptionalText(std::optional<std::string>* text, size_t max_bytes) {
    bool present = false;
    if (!Bool(&present)) return false;
    if (!present) {
      text->reset();
      return true;
    }
    std::string value;
    if (!Text(&value, max_bytes)) return false;
    *text = std::move(value);
    return true;
  }
  // Every byte was read, and nothing failed.
  bool Done() const { return ok_ && at_ == bytes_.size(); }

 private:
  bool Has(size_t count) {
    // at_ never passes size(), so the subtraction cannot wrap, whereas at_ + count might. With 10
    // bytes and at_ at 8, a count of 4 finds 2 left and fails.
    if (ok_ && bytes_.size() - at_ >= count) return true;
    return Fail();
  }
  bool Fail() {
    ok_ = false;
    return false;
  }

  // Only a reference: the payload must outlive the reader.
  const std::string& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

constexpr size_t kMaxShortText = 4096;
constexpr uint32_t kMaxAlerts = 10000;

}  // namespace

std::string EncodeRequest(const WorkerRequest& request) {
  WireWriter out;
  out.U64(request.script_id);
  out.OptionalText(request.script_text);
  out.Text(request.url);
  out.Text(request.host);
  out.U64(static_cast<uint64_t>(request.time_limit_ms));
  out.U64(request.heap_bytes);
  out.OptionalText(request.fixed_local_address);
  return out.Take();
}

bool DecodeRequest(const std::string& payload, WorkerRequest* request) {
  WireReader in(payload);
  uint64_t time_limit = 0;
  if (!in.U64(&request->script_id) ||
      !in.OptionalText(&request->script_text, kMaxRequestFrameBytes) ||
      !in.Text(&request->url, kMaxRequestFrameBytes) ||
      !in.Text(&request->host, kMaxRequestFrameBytes) || !in.U64(&time_limit) ||
      !in.U64(&request->heap_bytes) ||
      !in.OptionalText(&request->fixed_local_address, kMaxShortText)) {
    return false;
  }
  // A negative limit is encoded as 2^63 or more, so this bound refuses it and the cast below
  // cannot overflow. 2^40 ms is about 34 years.
  if (time_limit > uint64_t{1} << 40) return false;
  request->time_limit_ms = static_cast<int64_t>(time_limit);
  return in.Done();
}

std::string EncodeQuestion(const NameQuestion& question) {
  WireWriter out;
  out.U8(static_cast<uint8_t>(question.kind));
  out.Text(question.name);
  return out.Take();
}

bool DecodeQuestion(const std::string& payload, NameQuestion* question) {
  WireReader in(payload);
  uint8_t kind = 0;
  if (!in.U8(&kind) || !in.Text(&question->name, kMaxQuestionNameBytes)) return false;
  // The range check relies on the kinds being numbered without gaps. A kind added after
  // kAddressList is refused until the upper bound names it.
  if (kind < static_cast<uint8_t>(NameQuestionKind::kLocalHostName) ||
      kind > static_cast<uint8_t>(NameQuestionKind::kAddressList)) {
    return false;
  }
  question->kind = static_cast<NameQuestionKind>(kind);
  // Names are NUL-terminated texts on both sides.
  return in.Done() && question->name.find('\0') == std::string::npos;
}

std::string EncodeAnswer(const NameAnswer& answer) {
  WireWriter out;
  out.U32(static_cast<uint32_t>(answer.status));
  out.Text(answer.text);
  return out.Take();
}

bool DecodeAnswer(const std::string& payload, NameAnswer* answer) {
  WireReader in(payload);
  uint32_t status = 0;
  if (!in.U32(&status) || !in.Text(&answer->text, kMaxReplyFrameBytes)) return false;
  // Undoes the cast in EncodeAnswer: a status of -1 travels as FF FF FF FF and is -1 again here.
  answer->status = static_cast<int32_t>(status);
  return in.Done();
}

std::string EncodeOutcome(const WorkerOutcome& outcome) {
  WireWriter out;
  out.U32(static_cast<uint32_t>(outcome.status));
  out.OptionalText(outcome.result);
  out.U8(outcome.error ? 1 : 0);
  if (outcome.error) {
    out.Text(outcome.error->message);
    out.U32(static_cast<uint32_t>(outcome.error->line));
    out.U8(outcome.error->compile_error ? 1 : 0);
  }
  out.U32(static_cast<uint32_t>(outcome.alerts.size()));
  for (const std::string& alert : outcome.alerts) out.Text(alert);
  out.U8(outcome.from_snapshot ? 1 : 0);
  return out.Take();
}

// Alerts are appended, and an outcome without an error leaves outcome->error as it was, so the
// caller must pass a newly made WorkerOutcome.
bool DecodeOutcome(const std::string& payload, WorkerOutcome* outcome) {
  WireReader in(payload);
  uint32_t status = 0;
  bool has_error = false;
  if (!in.U32(&status) || !in.OptionalText(&outcome->result, kMaxAnswerBytes) ||
      !in.Bool(&has_error)) {
    return false;
  }
  outcome->status = static_cast<int32_t>(status);
  if (has_error) {
    ScriptError error;
    uint32_t line = 0;
    // Unlike the status, the line may not be negative: -1 would arrive as 4294967295 and fail the
    // whole outcome.
    if (!in.Text(&error.message, kMaxShortText) || !in.U32(&line) ||
        !in.Bool(&error.compile_error) || line > INT32_MAX) {
      return false;
    }
    error.line = static_cast<int32_t>(line);
    outcome->error = std::move(error);
  }
  uint32_t alerts = 0;
  // An empty alert takes only its four length bytes, so the count needs a bound of its own besides
  // the one on each text.
  if (!in.U32(&alerts) || alerts > kMaxAlerts) return false;
  for (uint32_t i = 0; i < alerts; ++i) {
    std::string alert;
    if (!in.Text(&alert, kMaxAlertBytes)) return false;
    outcome->alerts.push_back(std::move(alert));
  }
  if (!in.Bool(&outcome->from_snapshot)) return false;
  // Texts the resolver logs and hands to sinks are NUL-terminated there.
  if (outcome->result && outcome->result->find('\0') != std::string::npos) return false;
  return in.Done();
}

}  // namespace signpost
