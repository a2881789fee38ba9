/*
 * Runs the caller's statement, reads its row into a record whose columns may all be NULL, and
 * flattens that into the snapshot the push works with. No matching row is a success with an empty
 * optional, apart from a database error.
 */
#include "sync_outbox/fiscal_snapshot.hpp"

#include "db/queries/row_record.hpp"

namespace mq::sync_outbox {

namespace {

struct FiscalSnapshotRow {
  std::optional<std::string> sri_state;
  std::optional<std::string> doc_name;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::string> numero_autorizacion;
  std::optional<std::string> fecha_autorizacion;
  std::optional<std::string> infofactura;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> receipt_type;
};
// The pointer only selects the overload by its type; its value is not read.
constexpr auto json_record(const FiscalSnapshotRow*) { return json::record_of<FiscalSnapshotRow>("FiscalSnapshotRow"); }

}  // namespace

Result<std::optional<FiscalSnapshot>> read_fiscal_snapshot(db::Conn& c, std::string_view sql,
                                                           std::string_view local_id, std::int64_t empresa_id) {
  const auto row = TRY(db::read_record<FiscalSnapshotRow>(c, sql, {std::string(local_id), empresa_id}));
  if (!row) return std::optional<FiscalSnapshot>{};
  FiscalSnapshot f;
  f.sri_state = row->sri_state.value_or("");
  f.doc_name = row->doc_name.value_or("");
  // Copied as an optional, so an absent number stays distinct from 0, whereas an absent text and
  // an empty one become the same.
  f.sri_secuencial = row->sri_secuencial;
  f.numero_autorizacion = row->numero_autorizacion.value_or("");
  f.fecha_autorizacion = row->fecha_autorizacion.value_or("");
  f.infofactura = row->infofactura.value_or("");
  f.clave_acceso = row->clave_acceso.value_or("");
  f.receipt_type = row->receipt_type.value_or("");
  return std::optional<FiscalSnapshot>{std::move(f)};
}

}  // namespace mq::sync_outbox
