#pragma once
// Marks what the module exports: the logger class and nothing else.

#if defined(PENHOLD_STATIC)
#define PENHOLD_API
#elif defined(_WIN32)
#if defined(PENHOLD_BUILDING_DLL)
#define PENHOLD_API __declspec(dllexport)
#else
#define PENHOLD_API __declspec(dllimport)
#endif
#else
#define PENHOLD_API __attribute__((visibility("default")))
#endif
