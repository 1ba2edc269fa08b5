/* Names of the library's result codes, for the examples' output. */
#ifndef KESTRUM_EXAMPLE_RESULT_NAME_H
#define KESTRUM_EXAMPLE_RESULT_NAME_H

#include <kestrum/kestrum.h>

/* Maps each enumerated NqResult code to its own name. Numbers outside the enum fall into a few
   coarse groups instead of failing. */
static const char* result_name(int code) {
  switch (code) {
    case NQ_OK: return "NQ_OK";
    case NQ_ERR_FAIL: return "NQ_ERR_FAIL";
    case NQ_ERR_NOT_OPEN: return "NQ_ERR_NOT_OPEN";
    case NQ_ERR_DATA: return "NQ_ERR_DATA";
    case NQ_ERR_PASSWORD: return "NQ_ERR_PASSWORD";
    case NQ_ERR_PARAM: return "NQ_ERR_PARAM";
    case NQ_ERR_INVALID_ID: return "NQ_ERR_INVALID_ID";
    case NQ_ERR_NO_TEMPLATE: return "NQ_ERR_NO_TEMPLATE";
    case NQ_ERR_USER_FULL: return "NQ_ERR_USER_FULL";
    case NQ_ERR_NOT_SAME_FINGER: return "NQ_ERR_NOT_SAME_FINGER";
    case NQ_ERR_DUPLICATE: return "NQ_ERR_DUPLICATE";
    case NQ_ERR_TIMEOUT: return "NQ_ERR_TIMEOUT";
    case NQ_ERR_VERIFY_FAIL: return "NQ_ERR_VERIFY_FAIL";
    case NQ_ERR_NO_EMPTY_ID: return "NQ_ERR_NO_EMPTY_ID";
    case NQ_ERR_INTERRUPTED: return "NQ_ERR_INTERRUPTED";
    case NQ_ERR_UNSUPPORTED: return "NQ_ERR_UNSUPPORTED";
    case NQ_ERR_IMAGE: return "NQ_ERR_IMAGE";
    case NQ_ERR_MEMORY: return "NQ_ERR_MEMORY";
    case NQ_ERR_NO_DEVICE: return "NQ_ERR_NO_DEVICE";
    case NQ_ERR_FILE: return "NQ_ERR_FILE";
    case NQ_ERR_VERSION: return "NQ_ERR_VERSION";
    /* 30 is not in the enum; the vein core returns it for an image of too low quality. */
    case 30: return "low image quality";
    /* Negative results come from calls such as NQ_Connect, whose -1 to -3 mean no reply or a bad
       reply. Any other positive number is taken to be a module's own code. */
    default: return code < 0 ? "receive failure" : "module code";
  }
}

#endif
