// Serial ports: POSIX termios, 8N1, raw mode.
#pragma once
#include <cstdint>
#include <string>

// The device path of serial port n (1..32): the environment variable KESTRUM_COM<n> when
// set, else /dev/ttyS<n-1>. Empty for a port outside 1..32.
std::string PlatSerialPath(int port);
// Open path for reading and writing, exclusively, raw 8N1 at the given rate (9600 to
// 921600 of the module's table). Returns the descriptor, or -1 when the port does not
// open or refuses the line settings.
int PlatSerialOpen(const char* path, uint32_t baud);
// Discard pending input and output; 0, or -1.
int PlatSerialPurge(int fd);
// Discard pending input only; 0, or -1.
int PlatSerialPurgeInput(int fd);
// Write all bytes within timeoutMs; the count written.
int PlatSerialWrite(int fd, const uint8_t* bytes, int len, int timeoutMs);
// Read until len bytes arrived or timeoutMs passed; the count read (0 when none), -1 on a
// bad argument.
int PlatSerialRead(int fd, uint8_t* buf, int len, int timeoutMs);
void PlatSerialClose(int fd);
