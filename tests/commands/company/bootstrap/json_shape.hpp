// Checks a JSON text against a record layout written out in the test: the
// keys, their order and the JSON type of each value. The text is read by
// nlohmann's parser, which keeps the order of the text, never by our writer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mq::testing {

// Record name -> (key, type) in declared order. Types: "int", "num", "str",
// "bool", "any", a record name, "[type]" for a list; a trailing "?" allows
// null.
using RecordShapes = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

enum class KeyOrder { Declared, Sorted };

inline void expect_json_shape(const RecordShapes& shapes, const nlohmann::ordered_json& v, std::string type,
                              const std::string& where, KeyOrder order) {
  SCOPED_TRACE(where);
  if (type.ends_with('?')) {
    if (v.is_null()) return;
    type.pop_back();
  }
  if (type == "any") return;
  if (type == "int") {
    EXPECT_TRUE(v.is_number_integer()) << v.dump();
  } else if (type == "num") {
    EXPECT_TRUE(v.is_number()) << v.dump();
  } else if (type == "str") {
    EXPECT_TRUE(v.is_string()) << v.dump();
  } else if (type == "bool") {
    EXPECT_TRUE(v.is_boolean()) << v.dump();
  } else if (type.starts_with('[')) {
    ASSERT_TRUE(v.is_array()) << v.dump();
    const std::string item = type.substr(1, type.size() - 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      expect_json_shape(shapes, v[i], item, where + "[" + std::to_string(i) + "]", order);
    }
  } else {
    ASSERT_TRUE(shapes.count(type)) << "no layout for " << type;
    ASSERT_TRUE(v.is_object()) << type << ": " << v.dump();
    const auto& fields = shapes.at(type);
    std::vector<std::string> expected;
    for (const auto& [key, kind] : fields) expected.push_back(key);
    if (order == KeyOrder::Sorted) std::sort(expected.begin(), expected.end());
    std::vector<std::string> keys;
    for (const auto& [key, member] : v.items()) keys.push_back(key);
    EXPECT_EQ(keys, expected) << type;
    for (const auto& [key, kind] : fields) {
      if (v.contains(key)) expect_json_shape(shapes, v.at(key), kind, where + "." + key, order);
    }
  }
}

}  // namespace mq::testing
