// Export marker of the library's plain C calls.
#pragma once

#ifdef __cplusplus
#define KESTRUM_EXTERN_C extern "C"
#else
#define KESTRUM_EXTERN_C
#endif

#define KESTRUM_API KESTRUM_EXTERN_C __attribute__((visibility("default")))
