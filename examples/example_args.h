/* Command-line handling of the examples: --help, --version, and a refusal in one line with
 * status 2 for an unknown option, too many arguments or a number outside its range. */
#ifndef KESTRUM_EXAMPLE_ARGS_H
#define KESTRUM_EXAMPLE_ARGS_H

#include <kestrum/kestrum.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A whole decimal number from lo to hi into *out; 0 for anything else. */
static int example_int(const char* text, long lo, long hi, long* out) {
  char* end = NULL;
  const char* digits = text;
  long v;
  if (!text) return 0;
  if (*digits == '-' || *digits == '+') ++digits; /* digits alone, with a sign at most */
  if (*digits < '0' || *digits > '9') return 0;
  errno = 0;
  v = strtol(text, &end, 10);
  if (errno == ERANGE || *end != '\0' || v < lo || v > hi) return 0;
  *out = v;
  return 1;
}

/* Reads the options; the other words go to operands (at most max of them, *count set).
 * help is printed whole for --help. -1: go on; otherwise the status main returns. */
static int example_args(int argc, char** argv, const char* program, const char* help, int max,
                        char** operands, int* count) {
  int i, options = 1;
  long number;
  *count = 0;
  for (i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && strcmp(a, "--") == 0) {
      options = 0;
    } else if (options && (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0)) {
      fputs(help, stdout);
      printf("  %-24s %s\n  %-24s %s\n", "--help", "prints this help and exits", "--version",
             "prints the library's version and exits");
      return 0;
    } else if (options && strcmp(a, "--version") == 0) {
      char version[16];
      NQ_GetComApiVer(version);
      printf("%s (libkestrum %s)\n", program, version);
      return 0;
    } else if (options && a[0] == '-' && a[1] != '\0' && !example_int(a, LONG_MIN, LONG_MAX, &number)) {
      fprintf(stderr, "%s: unknown option '%s' (--help lists them)\n", program, a);
      return 2;
    } else if (*count >= max) {
      fprintf(stderr, "%s: unexpected argument '%s' (--help lists the usage)\n", program, a);
      return 2;
    } else {
      operands[(*count)++] = argv[i];
    }
  }
  return -1;
}

#endif
