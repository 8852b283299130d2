/*
 * Plays the disk copy from a test-owned script. A successful PrepareDiskNames sets has_names,
 * which reading and writing back both require, and ForgetDiskNames clears it. Calls are counted
 * even when they then do nothing.
 */
#include "resolver/testing/fake_disk_copy_store.h"

namespace signpost {
namespace {

std::optional<std::string> Copy(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

HResult FakeDiskCopyStore::PrepareDiskNames(HostSettings* /*settings*/, uint32_t identity,
                                            int64_t* expiry) {
  ++script_->prepare_calls;
  // Cleared before the result is checked, so a failed preparation also drops the names of an
  // earlier one.
  script_->has_names = false;
  if (script_->names_result != S_OK) return script_->names_result;
  script_->prepared_identity = identity;
  script_->has_names = true;
  // With no stored expiry the caller's value is left as it was.
  if (script_->stored_expiry) *expiry = *script_->stored_expiry;
  return S_OK;
}

bool FakeDiskCopyStore::ReadDiskCopy(std::string* text, std::string* url) {
  ++script_->read_calls;
  if (!script_->has_names || !script_->disk_text) return false;
  *text = *script_->disk_text;
  *url = script_->disk_url;
  return true;
}

void FakeDiskCopyStore::WriteBack(HostRoot* /*root*/, HostSettings* settings,
                                  const DiskCopyContent& content) {
  ++script_->write_back_calls;
  if (!script_->has_names || !content.script) return;
  // Texts are copied into owned strings, so a record outlasts the caller's buffers.
  script_->write_backs.push_back({Copy(content.script), content.expiry, Copy(content.source_url),
                                  Copy(content.current_url), settings != nullptr});
}

void FakeDiskCopyStore::ForgetDiskNames() {
  ++script_->forget_calls;
  script_->has_names = false;
}

}  // namespace signpost
