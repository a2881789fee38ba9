/*
 * Registers every workshop operation twice: as a CMD row and as a LAN row. A LAN call goes through
 * lan_workshop_step, which decodes the arguments into a small record, finds the database, lets the
 * lan_workshop_invoke overload for that record unpack it into the operation's parameters, and
 * turns the result into JSON. The records differ only by argument shape, so operations with the
 * same shape share one.
 */
#include <type_traits>

#include "commands/workshop/operations.hpp"
#include "commands/workshop/workshop.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::workshop {
namespace {

// --- The LAN rows: a terminal's call runs the same operation under the
// terminal user's context. Its arguments are one record, decoded whole
// before the operation's gate and permission, as on the page's road.

struct LanWorkshopLocalId {
  std::string local_id;
};
// The pointer parameter is unnamed and never read: its type alone selects the overload that
// describes a record. Keys are the camelCase names the CMD rows use, so "localId" fills local_id;
// a key renamed in one place must be renamed in the other.
constexpr auto json_record(const LanWorkshopLocalId*) {
  return json::record_fields<LanWorkshopLocalId>("Args", json::field("localId", &LanWorkshopLocalId::local_id));
}

// For operations whose single argument is a whole object under "request"; R is that operation's
// own request type, so one template serves vehicles, statuses and orders.
template <class R>
struct LanWorkshopRequest {
  R request;
};
template <class R>
constexpr auto json_record(const LanWorkshopRequest<R>*) {
  return json::record_fields<LanWorkshopRequest<R>>("Args", json::field("request", &LanWorkshopRequest<R>::request));
}

struct LanWorkshopFilters {
  WorkOrderFilters filters;
};
constexpr auto json_record(const LanWorkshopFilters*) {
  return json::record_fields<LanWorkshopFilters>("Args", json::field("filters", &LanWorkshopFilters::filters));
}

struct LanWorkshopPlate {
  std::string plate;
};
constexpr auto json_record(const LanWorkshopPlate*) {
  return json::record_fields<LanWorkshopPlate>("Args", json::field("plate", &LanWorkshopPlate::plate));
}

struct LanWorkshopVehiclePage {
  std::optional<std::string> search;
  // The zeros keep both numbers defined before decoding fills them. They travel on as decoded,
  // with no range check here.
  std::int64_t page = 0;
  std::int64_t per_page = 0;
};
constexpr auto json_record(const LanWorkshopVehiclePage*) {
  using R = LanWorkshopVehiclePage;
  // Only the search is marked as one that may be left out; it then stays nullopt.
  return json::record_fields<R>("Args", json::field("search", &R::search, json::Presence::OptionalDefaulted),
                                json::field("page", &R::page), json::field("perPage", &R::per_page));
}

struct LanWorkshopStatusChange {
  std::string local_id;
  std::string status_local_id;
};
constexpr auto json_record(const LanWorkshopStatusChange*) {
  using R = LanWorkshopStatusChange;
  return json::record_fields<R>("Args", json::field("localId", &R::local_id),
                                json::field("statusLocalId", &R::status_local_id));
}

struct LanWorkshopPhoto {
  std::string work_order_local_id;
  std::string image_data;
  std::optional<std::string> caption;
};
constexpr auto json_record(const LanWorkshopPhoto*) {
  using R = LanWorkshopPhoto;
  return json::record_fields<R>("Args", json::field("workOrderLocalId", &R::work_order_local_id),
                                json::field("imageData", &R::image_data),
                                json::field("caption", &R::caption, json::Presence::OptionalDefaulted));
}

// The payment method and the amount travel as plain numbers, and only the notes may be left out.
struct LanWorkshopAdvance {
  std::string work_order_local_id;
  std::int64_t payment_method_id = 0;
  double amount = 0;
  std::optional<std::string> notes;
};
constexpr auto json_record(const LanWorkshopAdvance*) {
  using R = LanWorkshopAdvance;
  return json::record_fields<R>("Args", json::field("workOrderLocalId", &R::work_order_local_id),
                                json::field("paymentMethodId", &R::payment_method_id),
                                json::field("amount", &R::amount),
                                json::field("notes", &R::notes, json::Presence::OptionalDefaulted));
}

// Stands for "takes no arguments": lan_workshop_step tests for this type and skips decoding, so
// whatever such a call sends as arguments is not looked at.
struct LanWorkshopNoArgs {};

// Each argument record handed to its operation.
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopLocalId a) {
  // The record arrives by value and is used once, so its text can be moved out rather than copied.
  // The same holds for the overloads below.
  return Op(ctx, db, std::move(a.local_id));
}
// Op is given explicitly by lan_workshop_step and R is deduced from the record, which is why Op
// comes first in the template list.
template <auto Op, class R>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopRequest<R> a) {
  return Op(ctx, db, std::move(a.request));
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopFilters a) {
  return Op(ctx, db, std::move(a.filters));
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopPlate a) {
  return Op(ctx, db, std::move(a.plate));
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopVehiclePage a) {
  return Op(ctx, db, std::move(a.search), a.page, a.per_page);
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopStatusChange a) {
  // Both values are strings, so the compiler would accept them swapped: the order's id goes first,
  // the new status second.
  return Op(ctx, db, std::move(a.local_id), std::move(a.status_local_id));
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopPhoto a) {
  // Here too the order's id and the image data share a type, and only their position tells them
  // apart.
  return Op(ctx, db, std::move(a.work_order_local_id), std::move(a.image_data), std::move(a.caption));
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopAdvance a) {
  return Op(ctx, db, std::move(a.work_order_local_id), a.payment_method_id, a.amount, std::move(a.notes));
}
template <auto Op>
auto lan_workshop_invoke(const RequestCtx& ctx, db::Database& db, LanWorkshopNoArgs) {
  return Op(ctx, db);
}

// The answer in the value form; null for an operation without one.
template <class T>
Result<json::Json> lan_workshop_answer(Result<T> result) {
  // An operation's own error goes back unchanged, with no prefix added.
  if (!result.ok()) return std::move(result).error();
  // A Result<void> has no value to encode, so the choice is made at compile time and the encoding
  // branch is not instantiated for it.
  if constexpr (std::is_void_v<T>) {
    return json::Json(nullptr);
  } else {
    return json::encode(result.value());
  }
}

// Each pair of Args and Op yields a separate function with this one signature, so its address can
// stand in a LAN row without a handler written by hand.
template <class Args, auto Op>
Result<json::Json> lan_workshop_step(const command::LanCall& call) {
  Args args{};
  if constexpr (!std::is_same_v<Args, LanWorkshopNoArgs>) {
    // TRY returns at once on a decoding failure, with the prefix in front of the message. This
    // comes before the database look-up, so a malformed call made during start is told about its
    // arguments, not about the start.
    args = TRY(json::decode_prefixed<Args>(call.args, "Args inválidos: "));
  }
  auto* db = call.shell.states.find<db::Database>();
  // The database may not be registered yet while the program starts. A call to save_vehicle then
  // answers "El programa no terminó de iniciar: save_vehicle no está disponible."
  if (db == nullptr) return Error{"El programa no terminó de iniciar: " + std::string(call.cmd) + " no está disponible."};
  return lan_workshop_answer(lan_workshop_invoke<Op>(call.ctx, *db, std::move(args)));
}

}  // namespace

// Both lists hold the same names, so a new operation needs a row in each, with the CMD keys equal
// to those of the LAN record.
void register_workshop(command::CommandTable& t) {
  t.add(CMD("save_vehicle",              Sync, save_vehicle,              "request"));
  t.add(CMD("find_vehicle_by_plate",     Sync, find_vehicle_by_plate,     "plate"));
  t.add(CMD("fetch_vehicles",            Sync, fetch_vehicles,            "search", "page", "perPage"));
  t.add(CMD("delete_vehicle",            Sync, delete_vehicle,            "localId"));
  t.add(CMD("fetch_work_order_statuses", Sync, fetch_work_order_statuses));
  t.add(CMD("save_work_order_status",    Sync, save_work_order_status,    "request"));
  t.add(CMD("delete_work_order_status",  Sync, delete_work_order_status,  "localId"));
  t.add(CMD("change_work_order_status",  Sync, change_work_order_status,  "localId", "statusLocalId"));
  t.add(CMD("create_work_order",         Sync, create_work_order,         "request"));
  t.add(CMD("update_work_order",         Sync, update_work_order,         "request"));
  t.add(CMD("delete_work_order",         Sync, delete_work_order,         "localId"));
  t.add(CMD("get_work_order",            Sync, get_work_order,            "localId"));
  t.add(CMD("get_work_order_for_sale",   Sync, get_work_order_for_sale,   "localId"));
  t.add(CMD("fetch_work_orders",         Sync, fetch_work_orders,         "filters"));
  t.add(CMD("add_work_order_image",      Sync, add_work_order_image,      "workOrderLocalId", "imageData", "caption"));
  t.add(CMD("delete_work_order_image",   Sync, delete_work_order_image,   "localId"));
  t.add(CMD("add_work_order_advance",    Sync, add_work_order_advance,    "workOrderLocalId", "paymentMethodId",
            "amount", "notes"));

  // Name and operation are written separately in these rows. A record that doesn't fit the
  // operation's parameters fails to compile, but delete_vehicle and delete_work_order take the
  // same record, so swapping those two would go unnoticed.
  t.add_lan({"save_vehicle",              &lan_workshop_step<LanWorkshopRequest<SaveVehicleRequest>, save_vehicle>});
  t.add_lan({"find_vehicle_by_plate",     &lan_workshop_step<LanWorkshopPlate, find_vehicle_by_plate>});
  t.add_lan({"fetch_vehicles",            &lan_workshop_step<LanWorkshopVehiclePage, fetch_vehicles>});
  t.add_lan({"delete_vehicle",            &lan_workshop_step<LanWorkshopLocalId, delete_vehicle>});
  t.add_lan({"fetch_work_order_statuses", &lan_workshop_step<LanWorkshopNoArgs, fetch_work_order_statuses>});
  t.add_lan({"save_work_order_status",
             &lan_workshop_step<LanWorkshopRequest<SaveWorkOrderStatusRequest>, save_work_order_status>});
  t.add_lan({"delete_work_order_status",  &lan_workshop_step<LanWorkshopLocalId, delete_work_order_status>});
  t.add_lan({"change_work_order_status",  &lan_workshop_step<LanWorkshopStatusChange, change_work_order_status>});
  t.add_lan({"create_work_order",
             &lan_workshop_step<LanWorkshopRequest<SaveWorkOrderRequest>, create_work_order>});
  // Creating and updating decode the same SaveWorkOrderRequest, so a field added to it reaches
  // both operations.
  t.add_lan({"update_work_order",
             &lan_workshop_step<LanWorkshopRequest<SaveWorkOrderRequest>, update_work_order>});
  t.add_lan({"delete_work_order",         &lan_workshop_step<LanWorkshopLocalId, delete_work_order>});
  t.add_lan({"get_work_order",            &lan_workshop_step<LanWorkshopLocalId, get_work_order>});
  t.add_lan({"get_work_order_for_sale",   &lan_workshop_step<LanWorkshopLocalId, get_work_order_for_sale>});
  t.add_lan({"fetch_work_orders",         &lan_workshop_step<LanWorkshopFilters, fetch_work_orders>});
  t.add_lan({"add_work_order_image",      &lan_workshop_step<LanWorkshopPhoto, add_work_order_image>});
  t.add_lan({"delete_work_order_image",   &lan_workshop_step<LanWorkshopLocalId, delete_work_order_image>});
  t.add_lan({"add_work_order_advance",    &lan_workshop_step<LanWorkshopAdvance, add_work_order_advance>});
}

}  // namespace mq::workshop
