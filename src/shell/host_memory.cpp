/*
 * Keeps, for each window label, the last host in one process-wide map that a function-local static
 * builds on first use. Every read and write takes the map's mutex, and remembering a label again
 * replaces its host.
 */
#include "shell/host_memory.h"

#include <map>
#include <mutex>

namespace velmora {
namespace {

struct HostMemory {
  std::mutex lock;
  // std::less<> lets find take a string_view label without building a std::string.
  std::map<std::string, std::string, std::less<>> hosts;
};

HostMemory& host_memory() {
  static HostMemory memory;
  return memory;
}

}  // namespace

void remember_host(std::string_view label, std::string_view host) {
  HostMemory& memory = host_memory();
  std::lock_guard guard(memory.lock);
  memory.hosts.insert_or_assign(std::string(label), std::string(host));
}

std::string remembered_host(std::string_view label) {
  HostMemory& memory = host_memory();
  std::lock_guard guard(memory.lock);
  const auto it = memory.hosts.find(label);
  return it == memory.hosts.end() ? std::string() : it->second;
}

}  // namespace velmora
