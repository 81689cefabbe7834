/* A caller of libfurioff as its users write one, in C99: a file through
   the exact filter in one shot (strip), or through the plain converter in
   chunks of 4 KiB (plain), onto standard output.
   usage: consumer strip|plain FILE */
#include <furioff/furioff.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

/* Gives back 1, so a caller can return its result straight through as the program's exit status. */
static int fail(const char* what, int status) {
  fprintf(stderr, "consumer: %s: %s\n", what, furioff_status_name(status));
  return 1;
}

/* Room is reserved from the input's length alone, before the call; only the bytes counted in
   written go out, not all of cap. */
static int strip_file(const char* text, size_t n) {
  size_t cap = furioff_strip_bound(n), written = 0;
  char* out = malloc(cap);
  int status = furioff_strip(text, n, out, cap, &written);
  if (status != FURIOFF_OK)
    return fail("furioff_strip", status);
  fwrite(out, 1, written, stdout);
  free(out);
  return 0;
}

static int plain_file(const char* text, size_t n) {
  furioff_plain_options o;
  furioff_plain_report r;
  char room[4096];
  size_t at = 0;
  int status = FURIOFF_OK;
  furioff_plain_ctx* ctx;
  furioff_plain_options_init(&o);
  ctx = furioff_plain_create(&o);
  if (ctx == NULL)
    return fail("furioff_plain_create", FURIOFF_E_NOMEM);
  while (at < n) {
    furioff_in in;
    in.src = text + at;
    /* The last chunk is what remains: 10000 bytes go in as 4096, 4096 and 1808. */
    in.size = n - at < 4096 ? n - at : 4096;
    in.pos = 0;
    /* in is set up outside this loop, so its pos carries over from call to call, while out starts
       afresh because room has just been written out. */
    do {
      furioff_out out;
      out.dst = room;
      out.size = sizeof room;
      out.pos = 0;
      status = furioff_plain_feed(ctx, &in, &out);
      fwrite(room, 1, out.pos, stdout);
    } while (status == FURIOFF_MORE);
    if (status != FURIOFF_OK)
      return fail("furioff_plain_feed", status);
    at += in.size;
  }
  r.size = sizeof r;
  /* An empty file skips the feeding loop and still comes through here. */
  do {
    furioff_out out;
    out.dst = room;
    out.size = sizeof room;
    out.pos = 0;
    status = furioff_plain_finish(ctx, &out, &r);
    fwrite(room, 1, out.pos, stdout);
  } while (status == FURIOFF_MORE);
  /* Freed before status is looked at, so both outcomes release it; r is a local and stays
     readable. */
  furioff_plain_free(ctx);
  if (status != FURIOFF_OK)
    return fail("furioff_plain_finish", status);
  if (r.replaced != 0)
    fprintf(stderr, "consumer: %lu bytes replaced\n", (unsigned long)r.replaced);
  return 0;
}

int main(int argc, char** argv) {
  FILE* f;
  char* text;
  long n;
  int status;
  if (argc != 3 || (strcmp(argv[1], "strip") != 0 && strcmp(argv[1], "plain") != 0)) {
    fputs("usage: consumer strip|plain FILE\n", stderr);
    return 2;
  }
#ifdef _WIN32
  /* The bytes as they are: no CR added before each LF. */
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  f = fopen(argv[2], "rb");
  /* The size comes from seeking to the end and back, so a FILE that cannot seek, such as a pipe,
     is refused. */
  if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (n = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
    perror(argv[2]);
    return 1;
  }
  /* The extra byte keeps the request above zero for an empty file, where malloc(0) may return NULL
     and pass for a failure. */
  text = malloc((size_t)n + 1);
  if (text == NULL || fread(text, 1, (size_t)n, f) != (size_t)n) {
    perror(argv[2]);
    return 1;
  }
  fclose(f);
  status =
      strcmp(argv[1], "strip") == 0 ? strip_file(text, (size_t)n) : plain_file(text, (size_t)n);
  free(text);
  return status;
}
