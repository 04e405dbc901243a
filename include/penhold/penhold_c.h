/* Penhold's C interface: named, shared loggers for C hosts, hosts built with another compiler
 * (MSVC) and other languages. Valid C99 and C++.
 *
 *   penhold_logger* log = penhold_get_logger_utf8("Orders");
 *   penhold_direct_to_file_utf8(log, "orders.log");
 *   penhold_set_threshold(log, PENHOLD_LEVEL_INFO);
 *   penhold_write_line_utf8(log, "Connected", PENHOLD_LEVEL_WARN);
 *   penhold_release(log);
 *
 * A handle holds one reference to a logger of the library; penhold_release gives it back (the
 * logger itself lives on in the library, as every logger obtained by name does). Text is
 * NUL-terminated: UTF-16 (wchar_t on Windows, char16_t in C++ and 16-bit units in C elsewhere), or
 * UTF-8, whose invalid bytes become U+FFFD. Functions return 1 on success and 0 on failure (a null
 * handle or text, no memory); none throws, and nothing the caller must free crosses. On 32-bit
 * Windows every function is __cdecl. */
#ifndef PENHOLD_PENHOLD_C_H
#define PENHOLD_PENHOLD_C_H

#if defined(__cplusplus)
#include <cstdint>
#else
#include <stdint.h>
#endif
#include <stddef.h>

#if defined(_WIN32)
#define PENHOLD_C_CALL __cdecl
#if defined(PENHOLD_C_BUILDING)
#define PENHOLD_C_API __declspec(dllexport)
#else
#define PENHOLD_C_API __declspec(dllimport)
#endif
#else
#define PENHOLD_C_CALL
#define PENHOLD_C_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
typedef wchar_t penhold_char16;
#elif defined(__cplusplus)
typedef char16_t penhold_char16;
#else
typedef uint_least16_t penhold_char16;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The level codes that get a tag in the line; any other int is a valid, untagged level. */
enum {
    PENHOLD_LEVEL_TRACE = 5000,
    PENHOLD_LEVEL_DEBUG = 10000,
    PENHOLD_LEVEL_INFO = 20000,
    PENHOLD_LEVEL_WARN = 30000,
    PENHOLD_LEVEL_ERROR = 40000,
    PENHOLD_LEVEL_FATAL = 50000
};

/* The version of the module loaded, counted as PENHOLD_VERSION of <penhold/Version.h> counts it
 * (2.0.0.0 is 2000000): a host compares it with the PENHOLD_VERSION it was compiled against. */
PENHOLD_C_API int PENHOLD_C_CALL penhold_version(void);

/* Never defined: a handle is only ever passed back. */
typedef struct penhold_logger penhold_logger;

/* The process's one logger of this name (exact, case-sensitive), made on first request; NULL for a
 * null name or when no memory could be had. Each handle is released once. */
PENHOLD_C_API penhold_logger* PENHOLD_C_CALL penhold_get_logger(const penhold_char16* name);
PENHOLD_C_API penhold_logger* PENHOLD_C_CALL penhold_get_logger_utf8(const char* name);

/* Gives the handle's reference back; a null handle is ignored. A handle released twice, or used
 * after its release, is undefined behaviour: its reference is gone, and the second release takes
 * one that another handle or the library holds (or touches freed memory). */
PENHOLD_C_API void PENHOLD_C_CALL penhold_release(penhold_logger* logger);

/* Directs the logger to the file of this path, shared with every logger directed there; opening
 * it empties it. 1 also when the file cannot be opened yet (each line tries again). */
PENHOLD_C_API int PENHOLD_C_CALL penhold_direct_to_file(penhold_logger* logger,
                                                        const penhold_char16* path);
PENHOLD_C_API int PENHOLD_C_CALL penhold_direct_to_file_utf8(penhold_logger* logger,
                                                             const char* path);

/* Lines of a lower level are dropped from now on. */
PENHOLD_C_API int PENHOLD_C_CALL penhold_set_threshold(penhold_logger* logger, int level);

/* Writes one line and hands it to the operating system before returning; 1 also for a line below
 * the threshold. */
PENHOLD_C_API int PENHOLD_C_CALL penhold_write_line(penhold_logger* logger,
                                                    const penhold_char16* text, int level);
PENHOLD_C_API int PENHOLD_C_CALL penhold_write_line_utf8(penhold_logger* logger, const char* text,
                                                         int level);

#ifdef __cplusplus
}
#endif

#endif
