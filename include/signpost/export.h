#pragma once
// SIGNPOST_EXPORT marks what libsignpost-host.so exports; everything else in it is hidden.

#if defined(__GNUC__)
#define SIGNPOST_EXPORT __attribute__((visibility("default")))
#else
#define SIGNPOST_EXPORT
#endif
