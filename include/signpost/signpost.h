#ifndef SIGNPOST_SIGNPOST_H
#define SIGNPOST_SIGNPOST_H
/* signpost's C API: which proxy should this URL use? Link with libsignpost-host
 * (pkg-config --cflags --libs signpost).
 *
 *   const char *options[] = {"pac=http://wpad.example.com/proxy.pac", NULL};
 *   char *error = NULL;
 *   signpost_t *sp = signpost_open(options, &error);
 *   if (!sp) { fprintf(stderr, "%s\n", error); signpost_free(error); return 1; }
 *   char **proxies = signpost_get_proxies(sp, "https://example.com/");
 *   for (char **p = proxies; *p; ++p) puts(*p);   // "http://proxy:8080", "direct://"
 *   signpost_free_proxies(proxies);
 *   signpost_close(sp);
 *
 * Every function may be called from any thread, on one resolver or several, at the same time;
 * only signpost_close must come after every other call on its resolver has returned. Texts the
 * library hands out are the caller's, to be given back with signpost_free (lists with
 * signpost_free_proxies). This interface keeps its binary form within libsignpost-host.so.0.
 */

#include "signpost/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct signpost_resolver signpost_t;

/* What signpost_resolve answers. */
enum {
  SIGNPOST_ANSWERED = 0,  /* *proxy holds the PAC result, e.g. "PROXY p:8080; DIRECT" */
  SIGNPOST_NO_ANSWER = 1, /* the script ran but gave no result; *error says why */
  SIGNPOST_FAILED = 2     /* the request could not be served; *error says why */
};

/* Opens a resolver. `options` is NULL or a NULL-terminated list of "key=value" texts:
 *   pac=URL|FILE       the PAC script (http, https or file URL, or a file's path); without it
 *                      signpost's own settings, then the desktop's proxy settings, then
 *                      discovery decide
 *   state_dir=FOLDER   settings and disk copies (default $XDG_STATE_HOME/signpost)
 *   discovery=wpad|system   how the script is found when no URL is configured
 *   my_ip=ADDRESS      what myIpAddress() answers
 *   engine_threads=N   engine threads (0: on the resolver's own thread; default one a core, at
 *                      most 4)
 *   time_limit_ms=N    bound of one evaluation of the script (0: none; default 5000)
 *   full_url=0|1       hand scripts whole https URLs instead of scheme://host:port/
 * An unknown key or a bad value is an error. NULL on failure, with *error (when error is not
 * NULL) set to a one-line reason to be freed with signpost_free. */
SIGNPOST_EXPORT signpost_t *signpost_open(const char *const *options, char **error);

/* Resolves url; `host` overrides the host name taken from the URL (NULL: the URL's). Returns
 * SIGNPOST_ANSWERED with *proxy set, or SIGNPOST_NO_ANSWER / SIGNPOST_FAILED with *error set
 * (when error is not NULL; it may be NULL after a script that returned nothing). Blocks until
 * the answer is known. `proxy` and `error` may be NULL; both are cleared first. */
SIGNPOST_EXPORT int signpost_resolve(signpost_t *sp, const char *url, const char *host,
                                     char **proxy, char **error);

/* The answer for url as proxy URLs in the script's order: "http://host:port" (PROXY, HTTP),
 * "https://host:port" (HTTPS), "socks4://host:port" (SOCKS, SOCKS4), "socks5://host:port"
 * (SOCKS5), "direct://" (DIRECT). Never NULL: {"direct://", NULL} when there is no answer.
 * Free with signpost_free_proxies. */
SIGNPOST_EXPORT char **signpost_get_proxies(signpost_t *sp, const char *url);

/* Called once with the answer of signpost_resolve_async: `status` as signpost_resolve
 * returns, `proxy` (SIGNPOST_ANSWERED) or `error` (otherwise; may be NULL) valid only during
 * the call. It runs on the resolver's own thread and must neither block nor close the
 * resolver; when the resolver is shutting down it may run at once on the calling thread. */
typedef void (*signpost_callback)(void *user_data, int status, const char *proxy,
                                  const char *error);

/* As signpost_resolve, but returns at once; `callback` receives the answer later. Answers
 * of several requests may come in another order than the requests. Returns 0 when the request
 * was taken, SIGNPOST_FAILED (and calls nothing) when an argument is unusable. */
SIGNPOST_EXPORT int signpost_resolve_async(signpost_t *sp, const char *url, const char *host,
                                           signpost_callback callback, void *user_data);

SIGNPOST_EXPORT void signpost_free(char *text);
SIGNPOST_EXPORT void signpost_free_proxies(char **proxies);

/* Shuts the resolver down (writing its disk copy) and frees it. Waiting asynchronous requests
 * are answered SIGNPOST_FAILED first. NULL does nothing. */
SIGNPOST_EXPORT void signpost_close(signpost_t *sp);

#ifdef __cplusplus
}
#endif

#endif /* SIGNPOST_SIGNPOST_H */
