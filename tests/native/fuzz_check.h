// The fuzz targets' assertion: a property that does not hold stops the run
// with the line that found it, which libFuzzer then reports with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CHECK(condition)                                                              \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);   \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)
