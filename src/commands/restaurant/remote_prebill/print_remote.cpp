// The two commands: check the job, the station and the printer under one
// database hold, then render and print without it.
#include <algorithm>

#include "commands/restaurant/remote_prebill/operations.hpp"
#include "core/db/database.hpp"
#include "platform/printers.hpp"

namespace mq::remote_prebill {
namespace {

// Holds its own copies of the name and geometry, so nothing in it depends on the database guard
// that resolve_job drops on return.
struct ResolvedJob {
  std::string printer;
  escpos::PrintGeometry geometry;
};

// Turns a request into a printer, stopping at the first failing step: the bounds, then the
// station, then the mapping. Each refusal has a wording for the pre-bill and one for the receipt,
// chosen by `document`.
template <class Ticket>
Result<ResolvedJob> resolve_job(db::Database& db, const RemoteTicketRequest<Ticket>& r, RemoteDocument document) {
  const bool prebill = document == RemoteDocument::Prebill;
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  if (!remote_request_valid(r, document)) {
    return Error{prebill ? "La precuenta recibida tiene datos inválidos" : "El recibo recibido tiene datos inválidos"};
  }
  if (!TRY(validate_print_station(c, r.empresa_id, r.warehouse_id, r.device_id))) {
    return Error{prebill ? "La precuenta no pertenece a la empresa, sucursal o dispositivo de esta estación"
                         : "El recibo no pertenece a la empresa, sucursal o dispositivo de esta estación"};
  }
  // Either field may name the logical printer. When both are set the bounds check has already
  // refused differing values, so the preference for area_id changes nothing; with neither set, the
  // look-up does not filter by logical printer.
  const std::optional<std::int64_t> logical = r.area_id ? r.area_id : r.impresora_logica_id;
  auto rows = TRY(resolve_remote_cash_printer(c, r.empresa_id, r.warehouse_id, r.printer_id, logical));
  // No match has already come back as an error, so there is at least one row here and front()
  // below is valid.
  if (rows.size() > 1) {
    return Error{prebill ? "La configuración de caja es ambigua. Revise los mapeos y publique el área lógica de la "
                           "precuenta."
                         : "La configuración de caja es ambigua. Revise los mapeos y publique el área lógica del "
                           "recibo."};
  }
  return ResolvedJob{std::move(rows.front().name), rows.front().geometry};
}

// The queue must exist under exactly the stored name, byte for byte.
Result<void> require_printer(platform::PrinterPort& port, const std::string& name) {
  // The mapping search ignores case and outer spaces, this comparison does not: a request for
  // "caja 1" can find a mapping stored as "Caja 1", and it is "Caja 1" that must be among the
  // queues.
  const auto queues = TRY(port.printers().list_printers());
  if (std::find(queues.begin(), queues.end(), name) == queues.end()) {
    return Error{"La impresora de caja «" + name + "» no existe en este equipo. Revise y publique su configuración."};
  }
  return success();
}

template <class Ticket, class Render>
Result<void> print_job(db::Database& db, platform::PrinterPort& port, const RemoteTicketRequest<Ticket>& request,
                       RemoteDocument document, Render render) {
  // The read guard lives only inside resolve_job, so listing the queues and sending the bytes,
  // which may wait on a printer, do not hold the database.
  const ResolvedJob job = TRY(resolve_job(db, request, document));
  TRY(require_printer(port, job.printer));
  const auto bytes = render(request.ticket_data, job.geometry, escpos::current_print_charset());
  // A failure to print is returned to the caller as it is; nothing here retries or records the
  // job.
  return port.printers().print_raw_bytes(job.printer, bytes);
}

}  // namespace

Result<void> print_remote_prebill(const RequestCtx&, db::Database& db, platform::PrinterPort& port,
                                  RemotePrebillRequest request) {
  return print_job(db, port, request, RemoteDocument::Prebill, render_remote_prebill);
}

Result<void> print_remote_receipt(const RequestCtx&, db::Database& db, platform::PrinterPort& port,
                                  RemoteReceiptRequest request) {
  return print_job(db, port, request, RemoteDocument::Receipt, render_remote_receipt);
}

}  // namespace mq::remote_prebill
