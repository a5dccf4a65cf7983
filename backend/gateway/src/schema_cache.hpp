#pragma once
// The tables, columns and procedures that the database exposes in `public`: the only names a
// request may use. Read at start and after every reconnection.
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace tv {

struct FunctionArg {
  std::string name;
  std::string type;   // format_type() text, used only as a cast target
  char category;      // pg_type.typcategory: 'A' arrays, 'U' user (json, jsonb), ...
};

struct FunctionInfo {
  std::string name;
  std::vector<FunctionArg> args;  // input arguments in order
  int defaults = 0;               // the last `defaults` arguments may be left out
  bool returns_set = false;
  bool returns_void = false;
};

struct Schema {
  std::map<std::string, std::unordered_set<std::string>> tables;
  std::multimap<std::string, FunctionInfo> functions;

  const std::unordered_set<std::string>* columns_of(const std::string& table) const;
  // The overload whose named arguments cover exactly the given names (the rest having defaults).
  const FunctionInfo* find_function(const std::string& name, const std::vector<std::string>& arg_names) const;
};

// Throws std::runtime_error when the catalog cannot be read.
std::shared_ptr<const Schema> load_schema(PGconn* conn);

class SchemaCache {
 public:
  std::shared_ptr<const Schema> get() const;
  void set(std::shared_ptr<const Schema> schema);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Schema> schema_ = std::make_shared<Schema>();
};

}  // namespace tv
