/*
 * Shortens a text, then blanks its control characters, for one log line.
 */
#include "pac/log_text.h"

namespace signpost {

std::string OneLineText(std::string_view text, size_t max_bytes) {
  bool cut = text.size() > max_bytes;
  if (cut) {
    // For "é" (two bytes) and max_bytes 1, end steps back to 0, leaving just "...".
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::string line(text);
  for (char& c : line) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  if (cut) line += "...";
  return line;
}

}  // namespace signpost
