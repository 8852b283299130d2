// The classic WSA functions that have no work to do on Linux, and the socket helpers of that
// interface. The last error is the thread's errno: the BSD functions leave Linux errno values
// there, the functions here WSA codes. Window messages do not exist here, so every
// asynchronous request is refused.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sockets_compat.h"

namespace {

// The command values of the classic interface, as a long.
constexpr long kWsaFionbio = static_cast<long>(0x8004667Eu);
constexpr long kWsaFionread = 0x4004667F;
constexpr long kWsaSiocatmark = 0x40047307;

thread_local WsaBlockingHook blocking_hook = nullptr;

int Refuse(int error) {
  WSASetLastError(error);
  return kWsaSocketError;
}

void* RefuseTask() {
  WSASetLastError(kWsaEOpNotSupp);
  return nullptr;
}

int SetNonBlocking(int socket, bool on) {
  int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return kWsaSocketError;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) < 0 ? kWsaSocketError : 0;
}

int QueryInt(int socket, unsigned long request, unsigned long* argument) {
  int value = 0;
  if (ioctl(socket, request, &value) < 0) return kWsaSocketError;
  *argument = static_cast<unsigned long>(value);
  return 0;
}

}  // namespace

extern "C" {

void WSASetLastError(int error) { errno = error; }

int WSAGetLastError() { return errno; }

int WSAIsBlocking() { return 0; }

int WSAUnhookBlockingHook() {
  blocking_hook = nullptr;
  return 0;
}

WsaBlockingHook WSASetBlockingHook(WsaBlockingHook hook) {
  WsaBlockingHook previous = blocking_hook;
  blocking_hook = hook;
  return previous;
}

// No call here ever blocks in the classic interface's sense, so there is none to cancel.
int WSACancelBlockingCall() { return Refuse(kWsaEInval); }

void* WSAAsyncGetServByName(void*, unsigned, const char*, const char*, char*, int) {
  return RefuseTask();
}

void* WSAAsyncGetServByPort(void*, unsigned, int, const char*, char*, int) { return RefuseTask(); }

void* WSAAsyncGetProtoByName(void*, unsigned, const char*, char*, int) { return RefuseTask(); }

void* WSAAsyncGetProtoByNumber(void*, unsigned, int, char*, int) { return RefuseTask(); }

void* WSAAsyncGetHostByName(void*, unsigned, const char*, char*, int) { return RefuseTask(); }

void* WSAAsyncGetHostByAddr(void*, unsigned, const char*, int, int, char*, int) {
  return RefuseTask();
}

int WSACancelAsyncRequest(void*) { return Refuse(kWsaEInval); }

int WSAAsyncSelect(int, void*, unsigned, long) { return Refuse(kWsaEOpNotSupp); }

int __WSAFDIsSet(int socket, fd_set* set) {
  if (!set || socket < 0 || socket >= FD_SETSIZE) return 0;
  return FD_ISSET(socket, set) ? 1 : 0;
}

int closesocket(int socket) { return close(socket) == 0 ? 0 : kWsaSocketError; }

int ioctlsocket(int socket, long command, unsigned long* argument) {
  if (!argument) return Refuse(kWsaEFault);
  switch (command) {
    case kWsaFionbio:
      return SetNonBlocking(socket, *argument != 0);
    case kWsaFionread:
      return QueryInt(socket, FIONREAD, argument);
    case kWsaSiocatmark:
      return QueryInt(socket, SIOCATMARK, argument);
    default:
      return Refuse(kWsaEInval);
  }
}

}  // extern "C"
