// Numbers of a module command text: "NAME:a,b,c". Read as "%d" would read them, but a
// number that does not fit an int is reported instead of wrapping.
#include <cctype>
#include <cstdint>

#include "library/fingerprint/sy_package.h"

int SY_ReadTextNumbers(const char* at, int count, long long* values) {
  if (!at || *at != ':') return 0;
  const char* p = at + 1;
  int got = 0;
  while (got < count) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) break;
    long long v = 0;
    bool huge = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
      if (v > (1LL << 40)) huge = true;  // far beyond any field; keep the loop bounded
      else v = v * 10 + (*p - '0');
    }
    if (huge) v = 1LL << 40;
    values[got++] = negative ? -v : v;
    if (*p != ',') break;
    ++p;
  }
  return got;
}
