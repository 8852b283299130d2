#pragma once
// The C interface of the sockets compatibility library (libsignpost-sockets.so.1) beyond the
// plain BSD functions it takes from the C library: the classic WSA functions and the socket
// helpers of that interface, with Linux types (a socket is a file descriptor, window and task
// handles are opaque pointers). Error codes of the WSA functions are the classic WSA numbers.

#include <sys/select.h>

#include <cstddef>
#include <cstdint>

#define SIGNPOST_SOCKETS_EXPORT __attribute__((visibility("default")))

extern "C" {

enum {
  kWsaDescriptionLength = 256,
  kWsaSystemStatusLength = 128,
};

// Versions are 16-bit values: major number in the low byte, minor in the high byte.
struct WsaData {
  uint16_t version;
  uint16_t high_version;
  char description[kWsaDescriptionLength + 1];
  char system_status[kWsaSystemStatusLength + 1];
  uint16_t max_sockets;
  uint16_t max_udp_datagram;
  char* vendor_info;
};

constexpr uint16_t MakeWsaVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major | (minor << 8));
}

constexpr int kWsaSocketError = -1;
constexpr int kWsaEFault = 10014;
constexpr int kWsaEInval = 10022;
constexpr int kWsaEOpNotSupp = 10045;
constexpr int kWsaVerNotSupported = 10092;
constexpr int kWsaNotInitialised = 10093;

using WsaBlockingHook = int (*)();

SIGNPOST_SOCKETS_EXPORT int WSAStartup(uint16_t version_requested, WsaData* data);
SIGNPOST_SOCKETS_EXPORT int WSACleanup();
SIGNPOST_SOCKETS_EXPORT void WSASetLastError(int error);
SIGNPOST_SOCKETS_EXPORT int WSAGetLastError();
SIGNPOST_SOCKETS_EXPORT int WSAIsBlocking();
SIGNPOST_SOCKETS_EXPORT int WSAUnhookBlockingHook();
SIGNPOST_SOCKETS_EXPORT WsaBlockingHook WSASetBlockingHook(WsaBlockingHook hook);
SIGNPOST_SOCKETS_EXPORT int WSACancelBlockingCall();
SIGNPOST_SOCKETS_EXPORT void* WSAAsyncGetServByName(void* window, unsigned message,
                                                    const char* name, const char* protocol,
                                                    char* buffer, int size);
SIGNPOST_SOCKETS_EXPORT void* WSAAsyncGetServByPort(void* window, unsigned message, int port,
                                                    const char* protocol, char* buffer, int size);
SIGNPOST_SOCKETS_EXPORT void* WSAAsyncGetProtoByName(void* window, unsigned message,
                                                     const char* name, char* buffer, int size);
SIGNPOST_SOCKETS_EXPORT void* WSAAsyncGetProtoByNumber(void* window, unsigned message, int number,
                                                       char* buffer, int size);
SIGNPOST_SOCKETS_EXPORT void* WSAAsyncGetHostByName(void* window, unsigned message,
                                                    const char* name, char* buffer, int size);
SIGNPOST_SOCKETS_EXPORT void* WSAAsyncGetHostByAddr(void* window, unsigned message,
                                                    const char* address, int length, int type,
                                                    char* buffer, int size);
SIGNPOST_SOCKETS_EXPORT int WSACancelAsyncRequest(void* task);
SIGNPOST_SOCKETS_EXPORT int WSAAsyncSelect(int socket, void* window, unsigned message, long events);
SIGNPOST_SOCKETS_EXPORT int __WSAFDIsSet(int socket, fd_set* set);
SIGNPOST_SOCKETS_EXPORT int closesocket(int socket);
SIGNPOST_SOCKETS_EXPORT int ioctlsocket(int socket, long command, unsigned long* argument);

// Both address families of name as text, IPv6 first, each family in the resolver's order,
// separated by ';', into out (size bytes, terminator included). 0 on success; -1 with errno
// ENOENT when the name does not resolve, ERANGE when out is too small, EINVAL for bad arguments.
SIGNPOST_SOCKETS_EXPORT int signpost_getaddrlist(const char* name, char* out, size_t size);

}  // extern "C"
