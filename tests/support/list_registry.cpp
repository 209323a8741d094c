/*
 * Serves registry values from a shared in-memory list and counts the registries alive. The factory
 * raises the count and the destructor lowers it, so it is right only for registries the factory
 * made.
 */
#include "support/list_registry.h"

#include <atomic>
#include <stdexcept>

namespace {
std::atomic<int> alive{0};
}

std::vector<std::string> ListRegistry::GetValueNames() {
  std::vector<std::string> names;
  for (const auto& v : data_->values) names.push_back(v.first);
  return names;
}

std::string ListRegistry::ReadString(const std::string& name) {
  std::string found;
  bool any = false;
  // The search runs to the end, so of several values with one name the last wins.
  for (const auto& v : data_->values)
    if (v.first == name) {
      found = v.second;
      any = true;
    }
  if (!any) throw std::runtime_error("no value " + name);
  return found;
}

ListRegistry::~ListRegistry() { --alive; }
int ListRegistry::Alive() { return alive.load(); }

PortRegistryFactory ListRegistryFactory(std::shared_ptr<PortListData> data) {
  return [data]() -> std::unique_ptr<TPortRegistry> {
    ++alive;
    return std::make_unique<ListRegistry>(data);
  };
}
