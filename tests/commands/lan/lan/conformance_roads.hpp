// Both decoding roads of every request record declared in src/, by the label
// of its row in the conformance table. The records are instantiated in a
// few files so that no one file compiles all their decoders.
#pragma once

#include <map>
#include <string>

#include "support/record_roads.hpp"

namespace mq::testing {

using DeclaredRoads = std::map<std::string, RecordRoads>;

const DeclaredRoads& declared_request_records();

void add_declared_cash_and_document_roads(DeclaredRoads& roads);
void add_declared_sale_and_catalogue_roads(DeclaredRoads& roads);
void add_declared_combo_and_raffle_roads(DeclaredRoads& roads);
void add_declared_workshop_roads(DeclaredRoads& roads);
void add_declared_kitchen_roads(DeclaredRoads& roads);

}  // namespace mq::testing
