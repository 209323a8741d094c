// A port list supplied by a test: (value name, port name) pairs in order,
// or an unreadable list.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/port_registry.h"

struct PortListData {
  bool readable = true;
  std::vector<std::pair<std::string, std::string>> values;  // name, data
  std::vector<PortListProblem> problems;                    // TPortRegistry::Problems
};

// Every registry made reads the shared data as it is at that moment.
class ListRegistry : public TPortRegistry {
 public:
  explicit ListRegistry(std::shared_ptr<PortListData> data) : data_(std::move(data)) {}
  bool OpenKey() override { return data_->readable; }
  std::vector<std::string> GetValueNames() override;
  std::string ReadString(const std::string& name) override;
  std::vector<PortListProblem> Problems() const override { return data_->problems; }
  static int Alive();  // registries not yet released

  ~ListRegistry() override;

 private:
  std::shared_ptr<PortListData> data_;
};

// A factory of ListRegistry over `data`, for the window's parts.
PortRegistryFactory ListRegistryFactory(std::shared_ptr<PortListData> data);
