#include "sync_outbox/fiscal_snapshot.hpp"

#include "db/queries/row_read.hpp"

namespace mq::sync_outbox {

Result<std::optional<FiscalSnapshot>> read_fiscal_snapshot(db::Conn& c, std::string_view sql,
                                                           std::string_view local_id, std::int64_t empresa_id) {
  return db::read_one(c, sql, {std::string(local_id), empresa_id}, [](const db::Stmt& s) -> Result<FiscalSnapshot> {
    const auto text_or_empty = [&](int col) -> Result<std::string> {
      return TRY(db::read_opt_text(s, col)).value_or("");
    };
    FiscalSnapshot f;
    f.sri_state = TRY(text_or_empty(0));
    f.doc_name = TRY(text_or_empty(1));
    f.sri_secuencial = TRY(db::read_opt_int(s, 2));
    f.numero_autorizacion = TRY(text_or_empty(3));
    f.fecha_autorizacion = TRY(text_or_empty(4));
    f.infofactura = TRY(text_or_empty(5));
    f.clave_acceso = TRY(text_or_empty(6));
    f.receipt_type = TRY(text_or_empty(7));
    return f;
  });
}

}  // namespace mq::sync_outbox
