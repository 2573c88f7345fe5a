#include "tools/source/plugin_source.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/rngplugin.h"

namespace {

constexpr size_t MAX_NAME = 64;

// One virtual call per block, then the plugin's own loop.
class PluginSource final : public WordSource {
 public:
  PluginSource(void* library, void (*fill)(void*, uint32_t*, size_t), void* state,
               std::string description)
      : library_(library), fill_(fill), state_(state), description_(std::move(description)) {}
  ~PluginSource() override {
    std::free(state_);
    dlclose(library_);
  }
  PluginSource(const PluginSource&) = delete;
  PluginSource& operator=(const PluginSource&) = delete;
  size_t fill(uint32_t* words, size_t n) override {
    fill_(state_, words, n);
    return n;
  }
  const char* describe() const override { return description_.c_str(); }

 private:
  void* library_;
  void (*fill_)(void*, uint32_t*, size_t);
  void* state_;
  std::string description_;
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

// What is wrong with a descriptor, or nullptr.
const char* descriptor_fault(const rngplugin& d) {
  if (d.name == nullptr || d.name[0] == '\0') return "has no name";
  const size_t length = strnlen(d.name, MAX_NAME + 1);
  if (length > MAX_NAME) return "has a name longer than 64 characters";
  for (size_t i = 0; i < length; ++i)
    if (d.name[i] < 0x20 || d.name[i] > 0x7e) return "has a name with characters that do not print";
  if (d.state_size == 0) return "has a state size of 0 bytes";
  if (d.state_size > SIZE_MAX - RNGPLUGIN_STATE_ALIGN) return "has an impossible state size";
  if (d.seed == nullptr) return "has no seed function";
  if (d.fill == nullptr) return "has no fill function";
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
  auto refuse = [&](const char* fault) -> std::unique_ptr<WordSource> {
    set_message(message, "plugin library '%s' %s (see include/rngplugin.h)", library, fault);
    dlclose(handle);
    return nullptr;
  };
  const auto entry = reinterpret_cast<rngplugin_entry_function>(dlsym(handle, RNGPLUGIN_ENTRY_NAME));
  if (entry == nullptr) return refuse("has no function " RNGPLUGIN_ENTRY_NAME);
  const rngplugin* descriptor = entry();
  if (descriptor == nullptr) return refuse("returned no descriptor from " RNGPLUGIN_ENTRY_NAME);
  if (descriptor->version != RNGPLUGIN_VERSION) {
    set_message(message,
                "plugin library '%s' has interface version %u; this build takes version %u only",
                library, descriptor->version, RNGPLUGIN_VERSION);
    dlclose(handle);
    return nullptr;
  }
  if (const char* fault = descriptor_fault(*descriptor)) return refuse(fault);

  const size_t rounded = (descriptor->state_size + RNGPLUGIN_STATE_ALIGN - 1) /
                         RNGPLUGIN_STATE_ALIGN * RNGPLUGIN_STATE_ALIGN;
  void* state = std::aligned_alloc(RNGPLUGIN_STATE_ALIGN, rounded);
  if (state == nullptr) {
    set_message(message, "cannot allocate the %zu bytes of state of plugin library '%s'",
                descriptor->state_size, library);
    dlclose(handle);
    return nullptr;
  }
  std::memset(state, 0, rounded);  // a plugin that reads before it writes stays deterministic
  descriptor->seed(state, seed);

  std::string description = "plugin ";
  description += library;
  description += " (";
  description += descriptor->name;
  description += ") seed ";
  description += seed_text != nullptr ? seed_text : std::to_string(seed);
  return std::make_unique<PluginSource>(handle, descriptor->fill, state, std::move(description));
}
