// The JSON value types are compiled once, in json_instances.cpp: every other
// file calls those copies instead of emitting its own. Read by every file
// through the precompiled headers, and by json.hpp for the rest.
#pragma once

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::basic_json<>;
extern template class nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
extern template class nlohmann::detail::serializer<nlohmann::ordered_json>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
