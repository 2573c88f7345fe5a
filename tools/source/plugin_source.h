// The plugin source: a generator in a shared library behind include/rngplugin.h.
#pragma once
#include <cstdint>
#include <memory>

#include "tools/source/source.h"

// Loads `library` (a path; a bare file name means the file in the current
// directory, never a search of the system's library paths), checks its
// descriptor and seeds it from `seed_text` (decimal or 0x hexadecimal, 64
// bits; nullptr: RNGPLUGIN_DEFAULT_SEED). On any fault returns nullptr with
// one line in `message`.
std::unique_ptr<WordSource> load_plugin_source(const char* library, const char* seed_text,
                                               SourceMessage& message);

// The loader's checks and the source, from a descriptor of either version
// that `handle` (dlopen's, closed by the source or on refusal; nullptr: none
// to close) returned; for the loader, and for fuzzing the checks without
// loading libraries.
std::unique_ptr<WordSource> plugin_source_from_descriptor(void* handle, const char* library,
                                                          const void* descriptor, uint64_t seed,
                                                          const char* seed_text,
                                                          SourceMessage& message);

[[gnu::format(printf, 2, 3)]] void set_message(SourceMessage& message, const char* format, ...);
