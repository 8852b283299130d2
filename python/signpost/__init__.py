"""Which proxy should this URL use? signpost's PAC resolver for Python.

    import signpost
    with signpost.Resolver(pac="http://wpad.example.com/proxy.pac") as resolver:
        print(resolver.resolve("https://example.com/"))  # "PROXY p:8080; DIRECT"
        print(resolver.proxies("https://example.com/"))  # ["http://p:8080", "direct://"]

A thin layer over the C API of libsignpost-host.so.0 (ctypes; nothing to compile). A
Resolver may be used from several threads at once; calls wait for the answer without holding
the interpreter lock.
"""

import ctypes
import os
import threading

from signpost._library import load as _load

__all__ = ["Resolver", "Error", "NoAnswer"]

ANSWERED, NO_ANSWER, FAILED = 0, 1, 2


class Error(Exception):
    """The resolver could not be opened, or a request could not be served."""


class NoAnswer(Error):
    """The PAC script ran but gave no result (its error, when it failed, is the message)."""


_lib = None
_lib_lock = threading.Lock()


def _library():
    global _lib
    with _lib_lock:
        if _lib is None:
            lib = _load()
            text = ctypes.POINTER(ctypes.c_char)
            lib.signpost_open.restype = ctypes.c_void_p
            lib.signpost_open.argtypes = [ctypes.POINTER(ctypes.c_char_p),
                                          ctypes.POINTER(text)]
            lib.signpost_resolve.restype = ctypes.c_int
            lib.signpost_resolve.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                             ctypes.POINTER(text), ctypes.POINTER(text)]
            lib.signpost_get_proxies.restype = ctypes.POINTER(text)
            lib.signpost_get_proxies.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
            lib.signpost_free.restype = None
            lib.signpost_free.argtypes = [text]
            lib.signpost_free_proxies.restype = None
            lib.signpost_free_proxies.argtypes = [ctypes.POINTER(text)]
            lib.signpost_close.restype = None
            lib.signpost_close.argtypes = [ctypes.c_void_p]
            _lib = lib
        return _lib


def _take_text(lib, pointer):
    """The library's text as str, given back to the library; None for a null pointer."""
    if not pointer:
        return None
    try:
        return ctypes.string_at(pointer).decode("utf-8", "replace")
    finally:
        lib.signpost_free(pointer)


def _option_texts(options):
    texts = []
    for key, value in options.items():
        if value is None:
            continue
        if isinstance(value, bool):
            value = "1" if value else "0"
        elif isinstance(value, os.PathLike):
            value = os.fspath(value)
        texts.append(("%s=%s" % (key, value)).encode("utf-8"))
    return texts


class Resolver:
    """A PAC resolver: signpost's settings, disk copies and script acquisition in state_dir.

    pac: the script (http, https or file URL, or a file's path); None lets signpost's own
    settings, the desktop's proxy settings, then discovery decide. discovery: "wpad" or
    "system". my_ip: what myIpAddress() answers. engine_threads: evaluation threads (0: the
    resolver's own thread). time_limit_ms: bound of one evaluation (0: none). full_url: hand
    scripts whole https URLs.
    """

    def __init__(self, pac=None, state_dir=None, discovery=None, my_ip=None,
                 engine_threads=None, time_limit_ms=None, full_url=None):
        self._lib = _library()
        texts = _option_texts({"pac": pac, "state_dir": state_dir, "discovery": discovery,
                               "my_ip": my_ip, "engine_threads": engine_threads,
                               "time_limit_ms": time_limit_ms, "full_url": full_url})
        array = (ctypes.c_char_p * (len(texts) + 1))(*texts, None)
        error = ctypes.POINTER(ctypes.c_char)()
        handle = self._lib.signpost_open(array, ctypes.byref(error))
        if not handle:
            raise Error(_take_text(self._lib, error) or "cannot open a resolver")
        self._handle = handle
        # Calls in flight; close waits for them, since the C resolver must outlive them.
        self._calls = 0
        self._idle = threading.Condition()

    def _enter(self):
        with self._idle:
            if self._handle is None:
                raise Error("the resolver is closed")
            self._calls += 1
            return self._handle

    def _leave(self):
        with self._idle:
            self._calls -= 1
            self._idle.notify_all()

    def resolve(self, url, host=None):
        """The PAC result for url, e.g. "PROXY p:8080; DIRECT"; host overrides the URL's."""
        handle = self._enter()
        try:
            proxy = ctypes.POINTER(ctypes.c_char)()
            error = ctypes.POINTER(ctypes.c_char)()
            status = self._lib.signpost_resolve(
                handle, url.encode("utf-8"), host.encode("utf-8") if host else None,
                ctypes.byref(proxy), ctypes.byref(error))
        finally:
            self._leave()
        answer = _take_text(self._lib, proxy)
        why = _take_text(self._lib, error)
        if status == ANSWERED:
            return answer
        if status == NO_ANSWER:
            raise NoAnswer(why or "the script gave no answer for " + url)
        raise Error(why or "the request for %s could not be served" % url)

    def proxies(self, url):
        """The answer as proxy URLs in order ("http://p:8080", "socks5://s:1080",
        "direct://"); ["direct://"] when there is no answer."""
        handle = self._enter()
        try:
            array = self._lib.signpost_get_proxies(handle, url.encode("utf-8"))
        finally:
            self._leave()
        try:
            result = []
            i = 0
            while array[i]:
                result.append(ctypes.string_at(array[i]).decode("utf-8", "replace"))
                i += 1
            return result
        finally:
            self._lib.signpost_free_proxies(array)

    def close(self):
        """Shuts the resolver down, writing its disk copy. Idempotent."""
        with self._idle:
            handle, self._handle = getattr(self, "_handle", None), None
            while self._calls:
                self._idle.wait()
        if handle:
            self._lib.signpost_close(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_idle", None) is not None:
            self.close()
