// A test hook, never linked into a tool: scripts/tests/atomic-writes loads
// it with LD_PRELOAD. It stops the process (SIGSTOP) just before it renames a
// hidden file (the writer's ".NAME.XXXXXX") over its target, so that the
// test can end the tool at exactly that point, and then renames as asked.

#include <dlfcn.h>

#include <csignal>
#include <cstring>

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const auto real_rename = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  const char* slash = std::strrchr(from, '/');
  const char* name = slash != nullptr ? slash + 1 : from;
  if (name[0] == '.') std::raise(SIGSTOP);
  return real_rename(from, to);
}
