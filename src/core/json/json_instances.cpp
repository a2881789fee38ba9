/*
 * Defines the template instances that the header declares extern; the two lists must match, or
 * linking can fail.
 */
#include "core/json/json_instances.hpp"

template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::basic_json<>;
template class nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
template class nlohmann::detail::serializer<nlohmann::ordered_json>;
template class nlohmann::detail::serializer<nlohmann::json>;
