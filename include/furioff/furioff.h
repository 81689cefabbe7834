/*
 * libfurioff: the two converters of furioff as a C library.
 *
 * furioff_strip*  the exact filter: Shift_JIS in, the same bytes out
 *                 without the ruby markup (｜, 《…》, ［＃…］), CR LF line
 *                 ends, as the furioff command writes them.
 * furioff_plain*  the plain converter: Shift_JIS, UTF-8 or UTF-16 in, plain
 *                 UTF-8 out, every note gone and character references
 *                 resolved, as the furioff-plain command writes one text.
 *
 * Each comes as one call over a buffer, and as a context that takes a text
 * in chunks of any size, in constant memory, and gives the same bytes.
 *
 * Status: every call that can fail returns an int: FURIOFF_OK (0),
 * FURIOFF_MORE (1: call again, with more output room), or a negative
 * FURIOFF_E_* (furioff_status_name() names each).  No C++ exception ever
 * leaves the library; memory that cannot be had is FURIOFF_E_NOMEM.
 *
 * Threads: every call on its own arguments is reentrant; a context is used
 * by one thread at a time (any thread).  The library's only global state is
 * made once, on first use, safely from any number of threads: which vector
 * instructions the processor has, and the tables from Unicode back to
 * Shift_JIS.  It starts no thread, installs no handler, and holds nothing
 * that a fork() child inherits half made.
 *
 * ABI: the structs callers allocate begin with their own size in bytes
 * (size = sizeof(struct)), so that fields are only ever added at their
 * ends: a caller built against an older, smaller struct keeps working, and
 * the library reads and writes only the fields that caller knows.
 *
 * Example:
 *
 *   furioff_plain_options o;
 *   furioff_plain_options_init(&o);
 *   o.ruby = FURIOFF_RUBY_PAREN;
 *   size_t cap = furioff_plain_bound(n, &o), written = 0;
 *   char* out = malloc(cap);
 *   int status = furioff_plain(text, n, out, cap, &written, &o, NULL);
 *   if (status != FURIOFF_OK)
 *     fprintf(stderr, "furioff: %s\n", furioff_status_name(status));
 */
#ifndef FURIOFF_FURIOFF_H
#define FURIOFF_FURIOFF_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(FURIOFF_BUILDING_DLL)
#define FURIOFF_API __declspec(dllexport)
#elif defined(_WIN32) && defined(FURIOFF_DLL)
#define FURIOFF_API __declspec(dllimport)
#elif defined(__GNUC__)
#define FURIOFF_API __attribute__((visibility("default")))
#else
#define FURIOFF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, MAJOR * 10000 + MINOR * 100 + PATCH, as built. */
#define FURIOFF_VERSION_MAJOR 1
#define FURIOFF_VERSION_MINOR 1
#define FURIOFF_VERSION_PATCH 0
#define FURIOFF_VERSION_NUMBER \
  (FURIOFF_VERSION_MAJOR * 10000 + FURIOFF_VERSION_MINOR * 100 + FURIOFF_VERSION_PATCH)

/* The version of the library linked, which may be newer than the header. */
FURIOFF_API unsigned furioff_version_number(void);
FURIOFF_API const char* furioff_version_string(void);

/* Status codes. */
#define FURIOFF_OK 0
#define FURIOFF_MORE 1          /* the output filled first: call again with more room */
#define FURIOFF_E_ROOM (-1)     /* the output buffer cannot hold the result */
#define FURIOFF_E_OPTIONS (-2)  /* an option, or a struct's size, is not one this library knows */
#define FURIOFF_E_NOMEM (-3)    /* memory could not be had */
#define FURIOFF_E_INPUT (-4)    /* the text cannot be in the encoding it was read as */
#define FURIOFF_E_ARGUMENT (-5) /* a null pointer where one is needed */
#define FURIOFF_E_STATE (-6)    /* a context fed after its finish, without a reset */

/* The status's name ("FURIOFF_E_ROOM") and what it means, one line; a
   static string, also for a code this library does not know. */
FURIOFF_API const char* furioff_status_name(int status);

/* Buffers for the streaming calls: SRC/DST and SIZE are the caller's, POS
   the bytes consumed or written so far, which each call moves on. */
typedef struct furioff_in {
  const void* src;
  size_t size;
  size_t pos;
} furioff_in;

typedef struct furioff_out {
  void* dst;
  size_t size;
  size_t pos;
} furioff_out;

/* ---- The exact filter ---------------------------------------------------
   furioff's notices are all about files (it cannot open, read or write
   one, or is given none); in memory none of them arises, and a text holds
   nothing that the filter reports. */

/* The most output N bytes of input can give (SIZE_MAX where that does not
   fit in a size_t). */
FURIOFF_API size_t furioff_strip_bound(size_t n);

/* Writes the filtered bytes of IN (N bytes, a whole text) to OUT, which has
   room for CAP bytes, and their count to *WRITTEN.  FURIOFF_E_ROOM where
   they do not fit (a CAP of furioff_strip_bound(N) always does); *WRITTEN
   is then 0. */
FURIOFF_API int furioff_strip(const void* in, size_t n, void* out, size_t cap, size_t* written);

typedef struct furioff_strip_ctx furioff_strip_ctx;

/* A context for one text at a time; null when memory cannot be had. */
FURIOFF_API furioff_strip_ctx* furioff_strip_create(void);
/* Takes what it can of IN, and writes what it can to OUT: FURIOFF_OK when
   all of IN was taken and all of its output written, FURIOFF_MORE when OUT
   filled first (call again, with room). */
FURIOFF_API int furioff_strip_feed(furioff_strip_ctx* ctx, furioff_in* in, furioff_out* out);
/* The end of the text: writes the rest; FURIOFF_MORE until all is out. */
FURIOFF_API int furioff_strip_finish(furioff_strip_ctx* ctx, furioff_out* out);
/* Ready for the next text, whatever state it was in. */
FURIOFF_API void furioff_strip_reset(furioff_strip_ctx* ctx);
FURIOFF_API void furioff_strip_free(furioff_strip_ctx* ctx);

/* ---- The plain converter ------------------------------------------------ */

/* What becomes of a reading: it goes; it follows its base in full-width
   parentheses; it stands in its base's place; it is marked up with its
   base by Unicode's interlinear annotation characters, U+FFF9 base U+FFFA
   reading U+FFFB (an empty base where it has none; a reference that names
   one of the three gives U+FFFD), for a caller that draws furigana.  (Since
   library version 1.1.) */
#define FURIOFF_RUBY_DROP 0
#define FURIOFF_RUBY_PAREN 1
#define FURIOFF_RUBY_READING 2
#define FURIOFF_RUBY_SPANS 3
/* What stands for a character reference that names no code: ※, 〓, or
   nothing. */
#define FURIOFF_GAIJI_KEEP 0
#define FURIOFF_GAIJI_GETA 1
#define FURIOFF_GAIJI_DROP 2
/* The input's encoding: told from its bytes, or as named. */
#define FURIOFF_ENC_AUTO 0
#define FURIOFF_ENC_SJIS 1
#define FURIOFF_ENC_UTF8 2
#define FURIOFF_ENC_UTF16 3

typedef struct furioff_plain_options {
  size_t size;  /* sizeof(furioff_plain_options), set by _init */
  int body;     /* leave out the header's legend and the colophon (--body) */
  int crlf;     /* CR LF line ends in place of LF (--crlf) */
  int ruby;     /* FURIOFF_RUBY_*, --ruby */
  int gaiji;    /* FURIOFF_GAIJI_*, --gaiji */
  int encoding; /* FURIOFF_ENC_*, --from */
} furioff_plain_options;

/* Sets O->size and the command's defaults: no body cut, LF, readings
   dropped, ※ kept, the encoding told from the text. */
FURIOFF_API void furioff_plain_options_init(furioff_plain_options* o);

/* What the command would say of a text, and what it was read as. */
typedef struct furioff_plain_report {
  size_t size;    /* sizeof(furioff_plain_report), set by the caller */
  int encoding;   /* FURIOFF_ENC_SJIS, _UTF8 or _UTF16: what it was read as */
  int big_endian; /* for UTF-16 */
  /* Byte sequences that no table assigns (or that are not the encoding),
     written as U+FFFD, and the line of the first. */
  uint64_t replaced;
  uint64_t first_replaced_line;
  /* Openers (《 or ［＃) with no closer on their line, kept as text; the
     line of the first reading's and the first note's (0: none among the
     first twenty). */
  uint64_t unclosed;
  uint64_t first_unclosed_reading_line;
  uint64_t first_unclosed_note_line;
  /* With FURIOFF_RUBY_PAREN or _READING: readings, and those with no base
     (kept in parentheses), with the line of the first. */
  uint64_t readings;
  uint64_t readings_without_base;
  uint64_t first_baseless_line;
  /* NUL bytes, which no text holds, and the line of the first. */
  uint64_t nuls;
  uint64_t first_nul_line;
  /* Nonzero where the text cannot be in the encoding it was read as (a
     NUL, or a quarter of its characters not that encoding): the command
     refuses it, and the call returns FURIOFF_E_INPUT with the output
     written all the same. */
  int mismatch;
} furioff_plain_report;

/* The most output N bytes of input can give under O (null: the defaults);
   SIZE_MAX where that does not fit in a size_t. */
FURIOFF_API size_t furioff_plain_bound(size_t n, const furioff_plain_options* o);

/* Converts IN (N bytes, a whole text) into OUT, which has room for CAP
   bytes, as furioff-plain converts one file: the bytes to *WRITTEN, what
   it would say to REPORT (may be null).  FURIOFF_E_ROOM where they do not
   fit (a CAP of furioff_plain_bound() always does); FURIOFF_E_INPUT where
   the text cannot be in the encoding it was read as (the output is written
   and the report filled all the same). */
FURIOFF_API int furioff_plain(const void* in, size_t n, void* out, size_t cap, size_t* written,
                              const furioff_plain_options* o, furioff_plain_report* report);

typedef struct furioff_plain_ctx furioff_plain_ctx;

/* A context for one text at a time under O (null: the defaults); null when
   memory cannot be had or O is not valid. */
FURIOFF_API furioff_plain_ctx* furioff_plain_create(const furioff_plain_options* o);
/* As furioff_strip_feed(). */
FURIOFF_API int furioff_plain_feed(furioff_plain_ctx* ctx, furioff_in* in, furioff_out* out);
/* The end of the text: writes the rest (FURIOFF_MORE until all is out),
   then fills REPORT (may be null) and returns FURIOFF_OK, or
   FURIOFF_E_INPUT as furioff_plain() does. */
FURIOFF_API int furioff_plain_finish(furioff_plain_ctx* ctx, furioff_out* out,
                                     furioff_plain_report* report);
FURIOFF_API void furioff_plain_reset(furioff_plain_ctx* ctx);
FURIOFF_API void furioff_plain_free(furioff_plain_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif /* FURIOFF_FURIOFF_H */
