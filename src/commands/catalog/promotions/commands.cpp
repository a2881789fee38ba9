/*
 * Ties each promotion command name to its operation, the four that write registered as Sync and
 * the four that look up as Read.
 */
#include "commands/catalog/promotions/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::promotions {

void register_promotions(command::CommandTable& t) {
  // The quoted names are the arguments a caller sends, in the order of the operation's parameters
  // after the context and the database.
  t.add(CMD("create_promotion",         Sync, create_promotion,         "input"));
  t.add(CMD("update_promotion",         Sync, update_promotion,         "localId", "input"));
  t.add(CMD("toggle_promotion",         Sync, toggle_promotion,         "localId", "isActive"));
  t.add(CMD("delete_promotion",         Sync, delete_promotion,         "localId"));
  t.add(CMD("get_promotion",            Read, get_promotion,            "localId"));
  t.add(CMD("list_promotions",          Read, list_promotions,          "search", "onlyActive", "page", "perPage"));
  t.add(CMD("list_active_promotions",   Read, list_active_promotions));
  t.add(CMD("fetch_product_categories", Read, fetch_product_categories, "productIds"));
}

}  // namespace mq::promotions
