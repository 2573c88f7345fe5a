#include "tools/source/plugin_source.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "include/rngplugin.h"

namespace {

constexpr size_t MAX_NAME = 64;
constexpr const char* SEE_HEADER = " (see include/rngplugin.h)";

using Fill = void (*)(void* state, uint32_t* words, size_t n);

// A plugin's words as the stream's 32-bit words. The plugin stores native
// words; on a little-endian machine their bytes are the stream's already.
// One virtual call per block, then the plugin's own loop.
class PluginSource final : public WordSource {
 public:
  PluginSource(void* library, void* state, Fill fill, int word_bits, std::string description)
      : library_(library),
        state_(state),
        fill_(fill),
        word_bits_(word_bits),
        description_(std::move(description)) {}
  ~PluginSource() override {
    std::free(state_);
    if (library_ != nullptr) dlclose(library_);
  }
  PluginSource(const PluginSource&) = delete;
  PluginSource& operator=(const PluginSource&) = delete;
  size_t fill(uint32_t* words, size_t n) override {
    switch (word_bits_) {
      case 32:
        fill_(state_, words, n);
        break;
      case 16:
        fill_(state_, words, 2 * n);
        pack_in_stream_order(words, n);
        break;
      case 8:
        fill_(state_, words, 4 * n);
        pack_in_stream_order(words, n);
        break;
      default:
        fill_halves(words, n);
    }
    return n;
  }
  const char* describe() const override { return description_.c_str(); }
  int word_bits() const override { return word_bits_; }

 private:
  // 8- and 16-bit words stored in memory order stand the other way round in
  // a big-endian 32-bit word: the first must be the lowest.
  void pack_in_stream_order([[maybe_unused]] uint32_t* words, [[maybe_unused]] size_t n) const {
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t i = 0; i < n; ++i)
        words[i] = word_bits_ == 8 ? __builtin_bswap32(words[i]) : words[i] << 16 | words[i] >> 16;
    }
  }

  // 64-bit words as halves, low first; an odd count leaves a high half for
  // the next call. Whole words go straight into the caller's block when it
  // can hold them as they are stored, else through a small bounce buffer.
  void fill_halves(uint32_t* words, size_t n) {
    size_t i = 0;
    if (has_spare_ && n > 0) {
      words[i++] = spare_;
      has_spare_ = false;
    }
    const size_t whole = (n - i) / 2;
    uint32_t* out = words + i;
    if (std::endian::native == std::endian::little &&
        reinterpret_cast<uintptr_t>(out) % alignof(uint64_t) == 0) {
      fill_(state_, out, whole);
    } else {
      for (size_t done = 0; done < whole;) {
        const size_t k = std::min(whole - done, BOUNCE_WORDS);
        fill_(state_, reinterpret_cast<uint32_t*>(bounce_), k);
        for (size_t j = 0; j < k; ++j) {
          out[2 * (done + j)] = static_cast<uint32_t>(bounce_[j]);
          out[2 * (done + j) + 1] = static_cast<uint32_t>(bounce_[j] >> 32);
        }
        done += k;
      }
    }
    i += 2 * whole;
    if (i < n) {
      uint64_t word;
      fill_(state_, reinterpret_cast<uint32_t*>(&word), 1);
      words[i] = static_cast<uint32_t>(word);
      spare_ = static_cast<uint32_t>(word >> 32);
      has_spare_ = true;
    }
  }

  static constexpr size_t BOUNCE_WORDS = 512;
  void* library_;  // nullptr: not this source's to close
  void* state_;
  Fill fill_;
  int word_bits_;
  std::string description_;
  bool has_spare_ = false;
  uint32_t spare_ = 0;
  uint64_t bounce_[BOUNCE_WORDS];
};

// A seed: decimal, or hexadecimal with a 0x prefix; at most 64 bits.
bool parse_seed(const char* text, uint64_t& seed, SourceMessage& message) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  const uint64_t base = hex ? 16 : 10;
  uint64_t value = 0;
  for (const char* p = digits; *p; ++p) {
    uint64_t d;
    if (*p >= '0' && *p <= '9') {
      d = static_cast<uint64_t>(*p - '0');
    } else if (hex && *p >= 'a' && *p <= 'f') {
      d = static_cast<uint64_t>(*p - 'a' + 10);
    } else if (hex && *p >= 'A' && *p <= 'F') {
      d = static_cast<uint64_t>(*p - 'A' + 10);
    } else {
      set_message(message, "seed '%s' is not a number (decimal, or hexadecimal with 0x)", text);
      return false;
    }
    if (value > (UINT64_MAX - d) / base) {
      set_message(message, "seed '%s' does not fit in 64 bits", text);
      return false;
    }
    value = value * base + d;
  }
  if (*digits == '\0') {
    set_message(message, "seed '%s' is not a number", text);
    return false;
  }
  seed = value;
  return true;
}

// The fields of a descriptor of either version.
struct Descriptor {
  const char* name;
  size_t state_size;
  void (*seed)(void* state, uint64_t seed);
  Fill fill;
  uint32_t word_bits;
};

// False for a version this build does not know.
bool read_descriptor(const void* pointer, uint32_t version, Descriptor& d) {
  if (version == RNGPLUGIN_VERSION_1) {
    const auto* v1 = static_cast<const rngplugin_v1*>(pointer);
    d = {v1->name, v1->state_size, v1->seed, v1->fill, 32};
    return true;
  }
  if (version == RNGPLUGIN_VERSION) {
    const auto* v2 = static_cast<const rngplugin*>(pointer);
    // A source written for version 1 and built against version 2 leaves the width at 0.
    d = {v2->name, v2->state_size, v2->seed, v2->fill, v2->word_bits == 0 ? 32 : v2->word_bits};
    return true;
  }
  return false;
}

// What is wrong with a descriptor, or nullptr; a fault with a number is
// written into `text`.
const char* descriptor_fault(const Descriptor& d, char (&text)[96]) {
  if (d.name == nullptr || d.name[0] == '\0') return "has no name";
  const size_t length = strnlen(d.name, MAX_NAME + 1);
  if (length > MAX_NAME) return "has a name longer than 64 characters";
  for (size_t i = 0; i < length; ++i)
    if (d.name[i] < 0x20 || d.name[i] > 0x7e) return "has a name with characters that do not print";
  if (d.state_size == 0) return "has a state size of 0 bytes";
  if (d.state_size > SIZE_MAX - RNGPLUGIN_STATE_ALIGN) return "has an impossible state size";
  if (d.seed == nullptr) return "has no seed function";
  if (d.fill == nullptr) return "has no fill function";
  if (d.word_bits != 8 && d.word_bits != 16 && d.word_bits != 32 && d.word_bits != 64) {
    std::snprintf(text, sizeof text, "has words of %u bits; the width must be 8, 16, 32 or 64",
                  d.word_bits);
    return text;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<WordSource> load_plugin_source(const char* library, const char* seed_text,
                                               SourceMessage& message) {
  uint64_t seed = RNGPLUGIN_DEFAULT_SEED;
  if (seed_text != nullptr && !parse_seed(seed_text, seed, message)) return nullptr;

  // dlopen searches the system's library paths for a name without a slash.
  const std::string path =
      std::strchr(library, '/') != nullptr ? library : std::string("./") + library;
  struct stat file;
  if (stat(path.c_str(), &file) != 0) {
    if (errno == ENOENT)
      set_message(message, "plugin library '%s' not found", library);
    else
      set_message(message, "cannot open plugin library '%s': %s", library, std::strerror(errno));
    return nullptr;
  }
  if (S_ISDIR(file.st_mode)) {
    set_message(message, "plugin library '%s' is a directory", library);
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader's reason starts with the path; the message names it once.
    const char* reason = dlerror();
    const size_t prefix = path.size();
    if (reason == nullptr) reason = "unknown reason";
    if (std::strncmp(reason, path.c_str(), prefix) == 0 && std::strncmp(reason + prefix, ": ", 2) == 0)
      reason += prefix + 2;
    set_message(message, "'%s' is not a plugin library that can be loaded: %s", library, reason);
    return nullptr;
  }
  const auto entry = reinterpret_cast<rngplugin_entry_function>(dlsym(handle, RNGPLUGIN_ENTRY_NAME));
  if (entry == nullptr) {
    set_message(message, "plugin library '%s' has no function " RNGPLUGIN_ENTRY_NAME "%s", library,
                SEE_HEADER);
    dlclose(handle);
    return nullptr;
  }
  return plugin_source_from_descriptor(handle, library, entry(), seed, seed_text, message);
}

std::unique_ptr<WordSource> plugin_source_from_descriptor(void* handle, const char* library,
                                                          const void* descriptor, uint64_t seed,
                                                          const char* seed_text,
                                                          SourceMessage& message) {
  // A library that is refused is closed; the message is set before.
  auto closed = [handle]() -> std::unique_ptr<WordSource> {
    if (handle != nullptr) dlclose(handle);
    return nullptr;
  };
  auto refuse = [&](const char* fault) {
    set_message(message, "plugin library '%s' %s%s", library, fault, SEE_HEADER);
    return closed();
  };
  if (descriptor == nullptr) return refuse("returned no descriptor from " RNGPLUGIN_ENTRY_NAME);
  uint32_t version;  // first in every version's layout
  std::memcpy(&version, descriptor, sizeof version);
  Descriptor d;
  if (!read_descriptor(descriptor, version, d)) {
    set_message(message,
                "plugin library '%s' has interface version %u; this build takes versions %u and %u",
                library, version, RNGPLUGIN_VERSION_1, RNGPLUGIN_VERSION);
    return closed();
  }
  char text[96];
  if (const char* fault = descriptor_fault(d, text)) return refuse(fault);

  const size_t rounded =
      (d.state_size + RNGPLUGIN_STATE_ALIGN - 1) / RNGPLUGIN_STATE_ALIGN * RNGPLUGIN_STATE_ALIGN;
  void* state = std::aligned_alloc(RNGPLUGIN_STATE_ALIGN, rounded);
  if (state == nullptr) {
    set_message(message, "cannot allocate the %zu bytes of state of plugin library '%s'",
                d.state_size, library);
    return closed();
  }
  std::memset(state, 0, rounded);  // a plugin that reads before it writes stays deterministic
  d.seed(state, seed);

  std::string description = "plugin ";
  description += library;
  description += " (";
  description += d.name;
  description += ") seed ";
  description += seed_text != nullptr ? seed_text : std::to_string(seed);
  return std::make_unique<PluginSource>(handle, state, d.fill, static_cast<int>(d.word_bits),
                                        std::move(description));
}
