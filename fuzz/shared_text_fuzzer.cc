// SharedText token and text operations as a small program over four texts, checked step by
// step against std::string models. Copies share buffers, so every operation also tests
// copy on write; an operation may run with the support heap failing from its first, second
// or third allocation, and must then change nothing and say so.
//
// Input: a run of operations, each an opcode byte (high bit: run with the heap failing),
// two slot bytes and operands taken from the bytes after them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "support/failing_heap.h"
#include "support/shared_text.h"

namespace signpost {
namespace {

// Turns the fuzzer's bytes into calls on four SharedText slots, each paired with a std::string
// that says what the slot must hold. Reader hands out opcodes and operands; Program decodes one
// step, applies it to text and model, then compares all four slots, so a write that leaks through
// a shared buffer shows up even in a slot the step never named. When a change reports failure its
// model stays as it was, and the same comparison then demands an unchanged text. Models never hold
// a zero byte, because a SharedText ends at the first one.
constexpr int kSlots = 4;
constexpr size_t kMaxLength = size_t{1} << 16;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Past the end this gives 0 without advancing, so an operation cut short by the end of the input
  // still runs, with zero operands.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int8_t Signed() { return static_cast<int8_t>(Byte()); }
  // A length byte, then up to that many bytes (zero bytes included).
  std::string Bytes() {
    size_t n = std::min<size_t>(Byte() % 64, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Tokens count from 1, and a number past the last token gives "". For "a;b;c" and n = 2, start
// moves to 2, the next separator is at 3, and substr(2, 1) gives "b".
std::string TokenOf(const std::string& text, char separator, int32_t n) {
  size_t start = 0;
  for (int32_t passed = 1; passed < n; ++passed) {
    const size_t next = text.find(separator, start);
    if (next == std::string::npos) return "";
    start = next + 1;
  }
  // For the last token find gives npos; npos - start is still at least the length left, so substr
  // stops at the end of the text.
  return text.substr(start, text.find(separator, start) - start);
}

int32_t Position(size_t found) {
  return found == std::string::npos ? -1 : static_cast<int32_t>(found);
}

class Program {
 public:
  explicit Program(Reader* in) : in_(in) {}

  void Run() {
    while (!in_->empty()) {
      const uint8_t opcode = in_->Byte();
      const int a = in_->Byte() % kSlots;
      const int b = in_->Byte() % kSlots;
      if (opcode & 0x80) {
        // Scoped to this block, so the object is destroyed before CheckAll reads the texts.
        FailingHeap heap;
        heap.FailFrom(in_->Byte() % 3);
        Step(opcode & 0x7F, a, b, &heap);
      } else {
        Step(opcode, a, b, nullptr);
      }
      CheckAll();
    }
  }

 private:
  bool Failed(FailingHeap* heap) const { return heap && heap->Failed(); }

  // Applies a change that the text reported: on false the model stays.
  void Changed(int slot, bool ok, const std::string& value, FailingHeap* heap) {
    // Under a failing heap success is still allowed, since a change may need no allocation or
    // finish before the failing one; the model then follows as usual.
    if (!heap) FUZZ_CHECK(ok);
    if (ok) model_[slot] = value;
  }

  void Step(uint8_t opcode, int a, int b, FailingHeap* heap) {
    switch (opcode % 15) {
      case 0: {
        const std::string bytes = in_->Bytes();
        Changed(a, text_[a].Assign(bytes.c_str()), UpToZero(bytes), heap);
        break;
      }
      case 1: {
        const std::string bytes = in_->Bytes();
        // A constructor cannot return a failure, so a failed allocation must show as an empty
        // text. The length passed may span zero bytes, yet the text must end at the first.
        SharedText made(bytes.data(), static_cast<int32_t>(bytes.size()));
        FUZZ_CHECK(made == (Failed(heap) ? "" : UpToZero(bytes).c_str()));
        model_[a] = made.Characters();
        text_[a] = std::move(made);
        break;
      }
      case 2:
        text_[a] = text_[b];
        model_[a] = model_[b];
        break;
      case 3:
        // Appending a text to itself doubles it: a few dozen steps would exhaust memory.
        if (model_[a].size() + model_[b].size() > kMaxLength) break;
        Changed(a, text_[a].Append(text_[b]), model_[a] + model_[b], heap);
        break;
      case 4: {
        const std::string bytes = in_->Bytes();
        const int32_t n = in_->Signed();
        // A count of zero or less appends nothing. A zero byte ends the copy early: 'a', 'b', 0,
        // 'c' with n = 3 appends only "ab".
        const std::string taken = n > 0 ? UpToZero(bytes.substr(0, n)) : "";
        Changed(a, text_[a].AppendBytes(bytes.c_str(), std::min<int32_t>(n, bytes.size())),
                model_[a] + taken, heap);
        break;
      }
      case 5: {
        // The text's own bytes: they may move while the text grows.
        const size_t offset = in_->Byte() % (model_[a].size() + 1);
        // Not clamped to the text: with "abcd", offset 2 and n = 200, the append must stop at the
        // terminator and give "abcdcd".
        const int32_t n = in_->Byte();
        const std::string taken = model_[a].substr(offset, n);
        if (model_[a].size() + taken.size() > kMaxLength) break;
        Changed(a, text_[a].AppendBytes(text_[a].Characters() + offset, n), model_[a] + taken,
                heap);
        break;
      }
      case 6: {
        const int32_t n = in_->Signed();
        const SharedText left = text_[b].Left(n);
        const SharedText right = text_[b].Right(n);
        // Negative counts act as 0 and large ones take the whole text; "hello" with 2 gives "he"
        // and "lo".
        const size_t count = n > 0 ? std::min<size_t>(n, model_[b].size()) : 0;
        if (!Failed(heap)) {
          FUZZ_CHECK(left == model_[b].substr(0, count).c_str());
          FUZZ_CHECK(right == model_[b].substr(model_[b].size() - count).c_str());
        }
        break;
      }
      case 7: {
        const char c = static_cast<char>(in_->Byte());
        const std::string needle = UpToZero(in_->Bytes());
        const bool storage = text_[a].HasStorage();
        // A search for the zero character must give -1, not the terminator's position.
        FUZZ_CHECK(text_[a].Find(c) == (c ? Position(model_[a].find(c)) : -1));
        FUZZ_CHECK(text_[a].ReverseFind(c) == (c ? Position(model_[a].rfind(c)) : -1));
        // A text without storage finds nothing, not even an empty needle, which std::string would
        // find at 0.
        FUZZ_CHECK(text_[a].Find(needle.c_str()) ==
                   (storage ? Position(model_[a].find(needle)) : -1));
        break;
      }
      case 8: {
        const char separator = static_cast<char>(in_->Byte());
        const auto count = std::count(model_[a].begin(), model_[a].end(), separator);
        // Empty pieces count: "a;b;" has two separators and so three tokens, while an empty text
        // has none.
        FUZZ_CHECK(text_[a].CountTokens(separator) ==
                   (model_[a].empty() ? 0 : 1 + static_cast<int32_t>(count)));
        break;
      }
      case 9: {
        const char separator = static_cast<char>(in_->Byte());
        const int32_t n = in_->Signed();
        const SharedText token = text_[a].GetToken(separator, n);
        if (!Failed(heap)) {
          // Token numbers below 1 must behave as 1.
          FUZZ_CHECK(token == TokenOf(model_[a], separator, std::max(n, 1)).c_str());
        }
        break;
      }
      case 10:
        WriteThroughBuffer(a, heap);
        break;
      case 11:
        text_[a].Release();
        model_[a].clear();
        break;
      case 12:
        FUZZ_CHECK((text_[a] == text_[b]) == (model_[a] == model_[b]));
        break;
      case 13:
        if (a != b) {
          text_[a] = std::move(text_[b]);
          model_[a] = model_[b];
          // A moved-from text must read as empty, which CheckAll confirms.
          model_[b].clear();
        }
        break;
      case 14: {
        // Another text's characters, possibly sharing this text's buffer.
        const size_t offset = in_->Byte() % (model_[b].size() + 1);
        const std::string value = model_[b].substr(offset);
        // When a equals b the source is the text's own tail, so Assign must not lose those bytes
        // before it has copied them.
        Changed(a, text_[a].Assign(text_[b].Characters() + offset), value, heap);
        break;
      }
    }
  }

  void WriteThroughBuffer(int a, FailingHeap* heap) {
    // All operands are read before GetBuffer, so a failed call consumes the same input as a
    // successful one.
    const int32_t n = in_->Signed();
    const std::string bytes = in_->Bytes();
    const int32_t release = in_->Signed();
    char* buffer = text_[a].GetBuffer(n);
    if (!buffer) {
      FUZZ_CHECK(Failed(heap));
      return;
    }
    const size_t room = static_cast<size_t>(std::max(n, 0));
    FUZZ_CHECK(static_cast<size_t>(text_[a].Capacity()) >= room + 1);
    const size_t kept = std::min(room, model_[a].size());
    FUZZ_CHECK(std::memcmp(buffer, model_[a].data(), kept) == 0);
    std::memcpy(buffer, bytes.data(), std::min(room, bytes.size()));
    // Copied before ReleaseBuffer, so the expected text comes from the bytes as written and not
    // from what that call leaves behind.
    const std::string before(buffer, static_cast<size_t>(text_[a].Capacity()));
    const int32_t limit = text_[a].Capacity() - 1;
    // A negative or too large length means the whole capacity less the terminator's byte. Within
    // the bound a zero still ends the text: 'a', 'b', 0, 'd' with release 3 gives "ab".
    const int32_t bound = release < 0 || release > limit ? limit : release;
    text_[a].ReleaseBuffer(release);
    model_[a] = before.substr(0, strnlen(before.c_str(), static_cast<size_t>(bound)));
  }

  void CheckAll() const {
    for (int i = 0; i < kSlots; ++i) {
      const SharedText& text = text_[i];
      FUZZ_CHECK(text.Length() == static_cast<int32_t>(model_[i].size()));
      // The stored length and the terminator must agree, and Characters() must be readable even
      // for a text without storage.
      FUZZ_CHECK(std::strlen(text.Characters()) == model_[i].size());
      FUZZ_CHECK(model_[i] == text.Characters());
      if (text.HasStorage()) FUZZ_CHECK(text.Capacity() >= text.Length() + 1);
    }
  }

  // Not owned; the reader must outlive the program.
  Reader* in_;
  SharedText text_[kSlots];
  std::string model_[kSlots];
};

}  // namespace
}  // namespace signpost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  signpost::Reader in(data, size);
  signpost::Program program(&in);
  program.Run();
  return 0;
}
