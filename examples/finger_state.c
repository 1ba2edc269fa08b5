/* finger_state: connects to a finger-vein module over TCP, prints what it reports about
 * itself and whether a finger lies on it, and disconnects.
 *   finger_state [HOST [PORT]]      (default 127.0.0.1 5005, where kestrum-sim listens
 *                                    when started with --tcp 5005; --help lists the options)
 * The device password is the library's default unless KESTRUM_DEVICE_PASSWORD is set. */
#include <kestrum/kestrum.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_args.h"
#include "result_name.h"

static const char kHelp[] =
    "usage: finger_state [HOST [PORT]]\n"
    "Connects to a finger-vein module over TCP and prints whether a finger lies on it.\n\n"
    "  HOST                     the module's host name or address (default 127.0.0.1)\n"
    "  PORT                     its TCP port, 1 to 65535 (default 5005)\n";

int main(int argc, char** argv) {
  char* words[2];
  const char* host = "127.0.0.1";
  long port = 5005;
  DevInfoRecord info;
  DeviceHandle* dev = NULL;
  char version[16];
  int r, state, count;

  r = example_args(argc, argv, "finger_state", kHelp, 2, words, &count);
  if (r >= 0) return r;
  if (count > 0) host = words[0];
  if (count > 1 && !example_int(words[1], 1, 65535, &port)) {
    fprintf(stderr, "finger_state: PORT '%s': not a whole number from 1 to 65535\n", words[1]);
    return 2;
  }

  NQ_GetComApiVer(version);
  printf("libkestrum %s\n", version);

  memset(info, 0, sizeof info); /* no password of our own: the library's default is sent */
  r = NQ_ConnectSocket(host, (int)port, 0, info, 0, &dev);
  printf("NQ_ConnectSocket(%s:%ld): %s (%d)\n", host, port, result_name(r), r);
  if (r != NQ_OK) return 1;
  info[KESTRUM_DEVINFO_SIZE - 1] = 0;
  printf("device: \"%.14s\", type %d\n", (const char*)info, info[KESTRUM_DEVINFO_TYPE]);

  state = NQ_GetFingerStatus(0, dev);
  if (state < 0)
    printf("NQ_GetFingerStatus: failed (%d)\n", state);
  else
    printf("NQ_GetFingerStatus: %s (%d)\n", state ? "finger placed" : "no finger", state);

  r = NQ_Disconnect(0, dev);
  printf("NQ_Disconnect: %s (%d)\n", result_name(r), r);
  r = NQ_CloseDev(0, dev);
  printf("NQ_CloseDev: %s (%d)\n", result_name(r), r);
  return state < 0 ? 1 : 0;
}
