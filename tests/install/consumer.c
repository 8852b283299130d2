/* Built against the installed header and library with pkg-config; prints what it gets. */
#include <pthread.h>
#include <signpost/signpost.h>
#include <stdio.h>
#include <string.h>

/* Walks through the C interface in order: a refused option, one resolve, the proxy list, an
   asynchronous resolve, then four threads sharing one resolver. The waiter carries the
   asynchronous answer from on_answer to main, which sleeps until status is no longer -1. Strings
   and lists handed out by the library go back through its own free functions, and the resolver is
   closed only after the threads are joined. Exit codes 64 to 68 name the step that stopped the
   run; wrong answers are only printed. */
struct waiter {
  pthread_mutex_t mutex;
  pthread_cond_t done;
  int status;
  char proxy[256];
};

static void on_answer(void *user_data, int status, const char *proxy, const char *error) {
  struct waiter *w = user_data;
  (void)error;
  pthread_mutex_lock(&w->mutex);
  /* Copied into the waiter, so main does not depend on how long the callback's string lives; null
     becomes an empty string. */
  snprintf(w->proxy, sizeof w->proxy, "%s", proxy ? proxy : "");
  w->status = status;
  pthread_cond_signal(&w->done);
  pthread_mutex_unlock(&w->mutex);
}

/* Several threads on one resolver at once: every answer whole and right. */
struct worker {
  signpost_t *sp;
  const char *url;
  int wrong;
};

static void *resolve_many(void *arg) {
  struct worker *w = arg;
  for (int i = 0; i < 25; ++i) {
    char **proxies = signpost_get_proxies(w->sp, w->url);
    /* An empty list starts with the null that ends it, and is counted as wrong before strcmp could
       read it. */
    if (!proxies[0] || strcmp(proxies[0], "http://proxy.example:8080") != 0) ++w->wrong;
    signpost_free_proxies(proxies);
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 4) return 64;
  char pac[4096], state[4096];
  snprintf(pac, sizeof pac, "pac=%s", argv[1]);
  snprintf(state, sizeof state, "state_dir=%s", argv[2]);
  char *error = NULL;
  const char *bad[] = {"colour=blue", NULL};
  /* Passes only if there is no resolver and a message was set. */
  if (signpost_open(bad, &error) || !error) return 65;
  printf("bad option: %s\n", error);
  signpost_free(error);

  const char *options[] = {pac, state, "engine_threads=1", NULL};
  signpost_t *sp = signpost_open(options, &error);
  if (!sp) {
    fprintf(stderr, "open: %s\n", error);
    return 66;
  }
  char *proxy = NULL;
  int status = signpost_resolve(sp, argv[3], NULL, &proxy, &error);
  printf("resolve: %d %s\n", status, status == SIGNPOST_ANSWERED ? proxy : error);
  signpost_free(proxy);
  signpost_free(error);

  char **proxies = signpost_get_proxies(sp, argv[3]);
  for (char **p = proxies; *p; ++p) printf("proxy: %s\n", *p);
  signpost_free_proxies(proxies);
  proxies = signpost_get_proxies(sp, "not a url");
  printf("unusable: %s %s\n", proxies[0], proxies[1] ? "more" : "end");
  signpost_free_proxies(proxies);

  struct waiter w = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, -1, ""};
  /* Held until pthread_cond_wait releases it, so the signal cannot slip in between the check of
     status and the wait. */
  pthread_mutex_lock(&w.mutex);
  if (signpost_resolve_async(sp, argv[3], "wiki", on_answer, &w) != 0) return 67;
  while (w.status < 0) pthread_cond_wait(&w.done, &w.mutex);
  pthread_mutex_unlock(&w.mutex);
  printf("async: %d %s\n", w.status, w.proxy);

  pthread_t threads[4];
  struct worker workers[4];
  for (int i = 0; i < 4; ++i) {
    workers[i] = (struct worker){sp, argv[3], 0};
    if (pthread_create(&threads[i], NULL, resolve_many, &workers[i]) != 0) return 68;
  }
  int wrong = 0;
  for (int i = 0; i < 4; ++i) {
    pthread_join(threads[i], NULL);
    wrong += workers[i].wrong;
  }
  printf("threads: %d wrong\n", wrong);
  signpost_close(sp);
  return 0;
}
