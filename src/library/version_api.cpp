/*
 * Answers questions about the version and the status codes from compile-time constants. The
 * strings are literals, so a caller may keep the pointers and must not free them.
 */
#include "furioff/furioff.h"

// The # operator does not expand its argument, so the outer macro expands it first. Were the major
// version defined as 1, STRINGIFY would give "1", but STRINGIFY2 alone the macro's name.
#define FURIOFF_STRINGIFY2(x) #x
#define FURIOFF_STRINGIFY(x) FURIOFF_STRINGIFY2(x)

extern "C" unsigned furioff_version_number(void) {
  return FURIOFF_VERSION_NUMBER;
}

extern "C" const char* furioff_version_string(void) {
  return FURIOFF_STRINGIFY(FURIOFF_VERSION_MAJOR) "." FURIOFF_STRINGIFY(
      FURIOFF_VERSION_MINOR) "." FURIOFF_STRINGIFY(FURIOFF_VERSION_PATCH);
}

extern "C" const char* furioff_status_name(int status) {
  switch (status) {
    case FURIOFF_OK:
      return "FURIOFF_OK: done";
    case FURIOFF_MORE:
      return "FURIOFF_MORE: the output filled first; call again with more room";
    case FURIOFF_E_ROOM:
      return "FURIOFF_E_ROOM: the output buffer cannot hold the result";
    case FURIOFF_E_OPTIONS:
      return "FURIOFF_E_OPTIONS: an option, or a struct's size, is not one this library knows";
    case FURIOFF_E_NOMEM:
      return "FURIOFF_E_NOMEM: out of memory";
    case FURIOFF_E_INPUT:
      return "FURIOFF_E_INPUT: the text cannot be in the encoding it was read as";
    case FURIOFF_E_ARGUMENT:
      return "FURIOFF_E_ARGUMENT: a null pointer where one is needed";
    case FURIOFF_E_STATE:
      return "FURIOFF_E_STATE: a context fed after its finish, without a reset";
    // STATUS is a plain int, so a value outside the list lands here and the result is never null.
    default:
      return "FURIOFF_E_UNKNOWN: a status this library does not know";
  }
}
