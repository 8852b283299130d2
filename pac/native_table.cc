/*
 * Binds the PAC functions a script can call to their plain C++ versions. For each call Thunk wraps
 * the engine's raw arguments, counts the call and runs one native, which reads its arguments,
 * calls the plain function and sets the return value. Returning false tells the engine that the
 * call failed; a wrong argument type is mostly no failure but gives the function's negative
 * answer. Natives that need the evaluation find its host, and through it the owner, by the context
 * they run on.
 */
#include "pac/native_table.h"

#include <js/CallArgs.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/PropertySpec.h>
#include <js/String.h>
#include <jsapi.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "pac/context_registry.h"
#include "pac/dns_natives.h"
#include "pac/engine_text.h"
#include "pac/engine_thread_context.h"
#include "pac/host_name_natives.h"
#include "pac/ipv6_natives.h"
#include "pac/log_text.h"
#include "pac/pac_clock.h"
#include "pac/pac_value.h"
#include "pac/script_engine_host.h"
#include "pac/shexp_match.h"
#include "pac/time_ranges.h"
#include "support/url_host.h"

namespace signpost {
namespace {

// Reads the first N arguments. *strings tells whether there are N and all are strings.
template <size_t N>
bool ReadTexts(JSContext* cx, const JS::CallArgs& args, EngineText (&texts)[N], bool* strings) {
  *strings = args.length() >= N;
  // Two outcomes are kept apart: a false return is an engine failure that the native passes on,
  // while *strings false only means that the arguments do not fit. All N positions are visited
  // even when fewer arguments were passed; *strings is then false from the start.
  for (size_t i = 0; i < N; ++i) {
    if (!texts[i].Read(cx, args, static_cast<unsigned>(i))) return false;
    *strings = *strings && texts[i].is_string();
  }
  return true;
}

// Every argument as the time natives take it.
bool ReadValues(JSContext* cx, const JS::CallArgs& args, std::vector<PacValue>* values) {
  // One value for each argument. An argument that is neither number nor string leaves its value as
  // constructed, so positions and count still match the call.
  values->resize(args.length());
  for (unsigned i = 0; i < args.length(); ++i) {
    PacValue& value = (*values)[i];
    if (args[i].isNumber()) {
      value.kind = PacValue::Kind::kNumber;
      value.number = args[i].toNumber();
    } else if (args[i].isString()) {
      EngineText text;
      if (!text.Read(cx, args, i)) return false;
      value.kind = PacValue::Kind::kString;
      value.text = text.c_str();
    }
  }
  return true;
}

// A host name argument as the natives that look names up or compare them take it: an
// international name as punycode (CanonicalHostName), so that "B\u00fccher.ch" is looked up
// and compared as the xn--bcher-kva.ch a URL's host gives. ASCII names go through as they are.
class HostNameArgument {
 public:
  // text_ points either into the EngineText or into canonical_, so the EngineText must outlive
  // this object and the pointer from c_str() must not outlive either. The natives build it as a
  // temporary inside the call that uses it, which lasts until that call returns.
  explicit HostNameArgument(const EngineText& text) : text_(text.c_str()) {
    for (const char* p = text_; *p; ++p) {
      // The first byte outside ASCII decides for the whole name. The loop must then stop, as p
      // still walks the old text.
      if (static_cast<unsigned char>(*p) >= 0x80) {
        canonical_ = CanonicalHostName(text_);
        text_ = canonical_.c_str();
        break;
      }
    }
  }
  const char* c_str() const { return text_; }

 private:
  std::string canonical_;
  const char* text_;
};

// Null when the context is not registered; the natives then run without an owner.
EngineOwner* OwnerOf(JSContext* cx) {
  ScriptEngineHost* host = ContextRegistry::Instance().Lookup(cx);
  return host ? host->owner() : nullptr;
}

bool ReturnText(JSContext* cx, const JS::CallArgs& args, const std::optional<std::string>& text) {
  // No text becomes the script's null, which is how dnsResolve reports failure. The Ex natives
  // pass an empty string instead.
  if (!text) {
    args.rval().setNull();
    return true;
  }
  JSString* string = NewEngineString(cx, text->data(), text->size());
  if (!string) return false;
  args.rval().setString(string);
  return true;
}

// The test is a template argument, so each plain function gets its own native without any lookup
// at run time.
template <bool (*Test)(const char*)>
bool OneTextTest(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  args.rval().setBoolean(strings && Test(texts[0].c_str()));
  return true;
}

template <bool (*Test)(const char*, const char*)>
bool TwoTextTest(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[2];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  args.rval().setBoolean(strings && Test(texts[0].c_str(), texts[1].c_str()));
  return true;
}

// As TwoTextTest, but both arguments are host names and are compared in punycode form.
template <bool (*Test)(const char*, const char*)>
bool TwoNameTest(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[2];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  args.rval().setBoolean(
      strings && Test(HostNameArgument(texts[0]).c_str(), HostNameArgument(texts[1]).c_str()));
  return true;
}

template <bool (*Range)(const std::vector<PacValue>&, time_t)>
bool TimeTest(JSContext* cx, const JS::CallArgs& args) {
  std::vector<PacValue> values;
  if (!ReadValues(cx, args, &values)) return false;
  // The clock is read once for each call, so one range test sees a single moment. The range
  // function gets all arguments, as their number varies.
  args.rval().setBoolean(Range(values, PacNow()));
  return true;
}

bool DnsDomainLevelsNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  // An argument that is no string counts as having no dots.
  args.rval().setInt32(strings ? DnsDomainLevels(texts[0].c_str()) : 0);
  return true;
}

bool IsResolvableNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  args.rval().setBoolean(strings && IsResolvable(OwnerOf(cx), HostNameArgument(texts[0]).c_str()));
  return true;
}

bool DnsResolveNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  if (!strings) return ReturnText(cx, args, std::nullopt);
  return ReturnText(cx, args, ResolveHostText(OwnerOf(cx), HostNameArgument(texts[0]).c_str()));
}

bool MyIpAddressNative(JSContext* cx, const JS::CallArgs& args) {
  return ReturnText(cx, args, MyIpAddress(OwnerOf(cx)));
}

bool IsInNetNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[3];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  // Only the first argument is a host name; the address and mask go through as written.
  args.rval().setBoolean(strings && IsInNet(OwnerOf(cx), HostNameArgument(texts[0]).c_str(),
                                            texts[1].c_str(), texts[2].c_str()));
  return true;
}

bool DnsResolveExNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  // An unfit argument gives "", the same answer as a name that does not resolve, where dnsResolve
  // gives null.
  if (!strings) return ReturnText(cx, args, std::string());
  return ReturnText(cx, args, DnsResolveEx(OwnerOf(cx), HostNameArgument(texts[0]).c_str()));
}

bool IsResolvableExNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  args.rval().setBoolean(strings &&
                         IsResolvableEx(OwnerOf(cx), HostNameArgument(texts[0]).c_str()));
  return true;
}

bool MyIpAddressExNative(JSContext* cx, const JS::CallArgs& args) {
  return ReturnText(cx, args, MyIpAddressEx(OwnerOf(cx)));
}

bool IsInNetExNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[2];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  args.rval().setBoolean(
      strings && IsInNetEx(OwnerOf(cx), HostNameArgument(texts[0]).c_str(), texts[1].c_str()));
  return true;
}

// The sorted list, or false for a list that cannot be sorted.
bool SortIpAddressListNative(JSContext* cx, const JS::CallArgs& args) {
  EngineText texts[1];
  bool strings = false;
  if (!ReadTexts(cx, args, texts, &strings)) return false;
  std::optional<std::string> sorted;
  // sorted stays empty for an argument that is no string, so it takes the same way out as a list
  // that cannot be parsed.
  if (strings) sorted = SortIpAddressList(texts[0].c_str());
  if (!sorted) {
    args.rval().setBoolean(false);
    return true;
  }
  return ReturnText(cx, args, sorted);
}

bool GetClientVersionNative(JSContext* cx, const JS::CallArgs& args) {
  return ReturnText(cx, args, std::string(kClientVersion));
}

// An alert's text is logged, never shown: kept to what one log line holds.
constexpr size_t kMaxAlertBytes = 1024;

// alert(text): the text of its argument ("" without one) goes to the owner. A conversion
// that throws is ignored, as setProxyResult ignores it; the script goes on either way.
bool AlertNative(JSContext* cx, const JS::CallArgs& args) {
  // Set first, so that each later return leaves undefined as the result.
  args.rval().setUndefined();
  ScriptEngineHost* host = ContextRegistry::Instance().Lookup(cx);
  if (!host) return true;
  EngineText text;
  if (args.length() > 0) {
    // Converting an object can run the script's own toString, which may throw. The string is
    // rooted because encoding it may let the collector run.
    JS::RootedString string(cx, JS::ToString(cx, args[0]));
    if (!string) {
      if (!JS_IsExceptionPending(cx)) return false;  // stopped by a bound
      // Returning true with an exception still pending would break the engine's contract, so it is
      // cleared first.
      JS_ClearPendingException(cx);
      return true;
    }
    if (!text.Encode(cx, string)) return false;
  }
  // The temporary line lives until Alert returns.
  host->Alert(OneLineText(text.c_str(), kMaxAlertBytes).c_str());
  return true;
}

// Only a string is an answer: anything else ends the script, which then gives none.
bool SetProxyResultNative(JSContext* cx, const JS::CallArgs& args) {
  args.rval().setUndefined();
  ScriptEngineHost* host = ContextRegistry::Instance().Lookup(cx);
  // With no argument, or more than one, nothing is stored and the script goes on.
  if (!host || args.length() != 1) return true;
  if (!args[0].isString()) {
    // The host is told of the refusal before the false return ends the script.
    host->RefuseAnswerNotText();
    return false;
  }
  return StoreTextOf(cx, args[0], host);
}

// Has exactly the signature that TwoTextTest takes as its template argument.
bool ShexpMatchText(const char* text, const char* pattern) { return ShexpMatch(text, pattern); }

// The engine's native form around a plain native. Memory that the standard library cannot
// get becomes the engine's out-of-memory failure instead of an exception crossing its frames.
template <bool (*Native)(JSContext*, const JS::CallArgs&)>
bool Thunk(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Counted before the native runs, so calls that fail count too. A context without private data
  // is not counted.
  if (auto* context = static_cast<EngineThreadContext*>(JS_GetContextPrivate(cx))) {
    context->CountNativeCall();
  }
  try {
    return Native(cx, args);
  } catch (const std::bad_alloc&) {
    // The failure is reported before returning false, so that the engine has an error to go with
    // it.
    JS_ReportOutOfMemory(cx);
    return false;
  }
}

// The number after each function is the script-visible length property, not a limit: dateRange
// says 1 but reads all the arguments it gets. The closing JS_FS_END marks the end, so new entries
// go above it.
const JSFunctionSpec kNativeTable[] = {
    JS_FN("isPlainHostName", Thunk<OneTextTest<IsPlainHostName>>, 1, 0),
    JS_FN("dnsDomainLevels", Thunk<DnsDomainLevelsNative>, 1, 0),
    JS_FN("dnsDomainIs", Thunk<TwoNameTest<DnsDomainIs>>, 2, 0),
    JS_FN("localHostOrDomainIs", Thunk<TwoNameTest<LocalHostOrDomainIs>>, 2, 0),
    JS_FN("isResolvable", Thunk<IsResolvableNative>, 1, 0),
    JS_FN("dnsResolve", Thunk<DnsResolveNative>, 1, 0),
    JS_FN("myIpAddress", Thunk<MyIpAddressNative>, 0, 0),
    JS_FN("isInNet", Thunk<IsInNetNative>, 3, 0),
    JS_FN("shExpMatch", Thunk<TwoTextTest<ShexpMatchText>>, 2, 0),
    JS_FN("weekdayRange", Thunk<TimeTest<WeekdayRange>>, 1, 0),
    JS_FN("dateRange", Thunk<TimeTest<DateRange>>, 1, 0),
    JS_FN("timeRange", Thunk<TimeTest<TimeRange>>, 1, 0),
    JS_FN("setProxyResult", Thunk<SetProxyResultNative>, 1, 0),
    JS_FN("alert", Thunk<AlertNative>, 1, 0),
    JS_FN("dnsResolveEx", Thunk<DnsResolveExNative>, 1, 0),
    JS_FN("isResolvableEx", Thunk<IsResolvableExNative>, 1, 0),
    JS_FN("myIpAddressEx", Thunk<MyIpAddressExNative>, 0, 0),
    JS_FN("isInNetEx", Thunk<IsInNetExNative>, 2, 0),
    JS_FN("sortIpAddressList", Thunk<SortIpAddressListNative>, 1, 0),
    JS_FN("getClientVersion", Thunk<GetClientVersionNative>, 0, 0),
    JS_FS_END,
};

}  // namespace

// The table is static, so the pointer stays valid for the whole process.
const JSFunctionSpec* PacNativeTable() { return kNativeTable; }

}  // namespace signpost
