// Text codecs, BCD fields, the vein-data normaliser and the debug log of the library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "library/kestrum_api.h"

// Library-internal.
int IsBase64Text(const char* text);
int IsHexText(const char* text);
// The value of one hex digit (either case), -1 for another character.
int HexValue(char c);
int HexToBytes(const char* text, int count, unsigned char* out);
int BytesToHex(const unsigned char* bytes, int n, char* out);
void BcdToDigits(const unsigned char* bcd, char* out, int count);
void DigitsToBcd(const char* digits, unsigned char* bcd, int count);
unsigned char* NormalizeVeinData(unsigned char* buf, int* length);
// True when p begins with the four little-endian bytes of tag. The bytes are compared one at
// a time and the first that differs ends the test, so a text shorter than four bytes is never
// read past its NUL (the tags tested this way have no zero byte).
bool BeginsWithTag32(const unsigned char* p, uint32_t tag);
// n bytes as one line of text that cannot pass for another: LF, CR and tab become the two
// characters \n, \r and \t, other bytes below 0x20 and 0x7F become \xHH (upper-case hex) and
// a backslash \\; so do the bytes of U+0085, U+2028 and U+2029 in UTF-8, which end a line for
// readers that split by Unicode's rules. The other bytes, 0x80 and above too (GBK and UTF-8
// texts), stay as they are.
// With keepBackslash a backslash stays single: for a line whose bytes were escaped already.
std::string EscapeLine(const char* bytes, size_t n, bool keepBackslash = false);
void AppendEscapedLine(std::string& out, const char* bytes, size_t n, bool keepBackslash = false);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);

// Debug log: printf-style lines into "C:\Kestrum.txt" (./Kestrum.txt) while the level is not 0.
int WriteDebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DumpHexToLog(const unsigned char* bytes, int count);
int DebugLevel();
// Name of the log file the debug log writes.
const char* DebugLogPath();
// At this size the log file becomes "<name>.1" (replacing an older one) and a new file starts
// with the next line; 0 restores the default of 32 MiB.
constexpr uint64_t kDebugLogLimitDefault = 32ull * 1024 * 1024;
void SetDebugLogLimit(uint64_t bytes);  // kept for the tests, which roll the log over without 32 MiB
