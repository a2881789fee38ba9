// Raffle tickets earned by sales, one paper ticket after another in a single
// stream, each ended by a cut. The ticket rows come from the raffle unit
// through RaffleTicketSource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "escpos/builder.hpp"

namespace mq::escpos {

struct RaffleTicketPrintData {
  std::string ticket_code;
  std::optional<std::string> client_name;
  std::optional<std::string> client_phone;
  std::optional<std::string> client_dni;
  std::string ticket_layout;
  std::optional<double> sale_amount;
  bool voided = false;
  std::string name;
  std::optional<std::string> prizes;
  std::optional<std::string> draw_date;
  std::optional<std::string> legal_text;
  std::optional<std::string> company_name;
};

struct RafflePartyFields {
  std::string name;
  std::string phone;
  std::string dni;
};

// What the raffle unit provides: the ticket reader and its two text rules.
class RaffleTicketSource {
 public:
  virtual ~RaffleTicketSource() = default;
  // "Boleto no encontrado" when the ticket is not the company's.
  virtual Result<RaffleTicketPrintData> load_raffle_ticket_print_data(std::string_view ticket_local_id,
                                                                     std::int64_t company_id) = 0;
  virtual RafflePartyFields raffle_ticket_party_fields(const RaffleTicketPrintData& ticket) = 0;
  virtual std::string format_draw_date(std::string_view stored) = 0;
};

// All tickets, in the order given, or the first loader error (nothing of the
// tickets already laid out is returned).
Result<std::vector<std::uint8_t>> render_raffle_tickets_escpos_doc(RaffleTicketSource& source,
                                                                   std::int64_t company_id,
                                                                   const std::vector<std::string>& ticket_local_ids,
                                                                   const PrintGeometry& geometry);

}  // namespace mq::escpos
