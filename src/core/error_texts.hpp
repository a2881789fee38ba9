// Fixed error texts shared by several command bodies, and the wording of a
// failed outbox event write. Terminals and the page show these texts as they
// are: change none without changing its readers.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq {

// The e-invoicing service could not be reached during a status check.
inline constexpr std::string_view kEinvoiceUnreachableText =
    "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a "
    "internet.";
// The same during an emission, which the user may retry.
inline constexpr std::string_view kEinvoiceUnreachableRetryText =
    "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a "
    "internet e inténtalo de nuevo.";
// The invoice recovery could not query the SRI state.
inline constexpr std::string_view kSriQueryUnavailableText =
    "No pudimos consultar al SRI ahora. Inténtalo más tarde.";

// A terminal's LAN request lacks the named argument.
inline constexpr std::string_view kProductIdRequiredText = "productId requerido";
inline constexpr std::string_view kWarehouseIdRequiredText = "warehouseId requerido";
inline constexpr std::string_view kLocalIdRequiredText = "localId requerido";
inline constexpr std::string_view kSaleLocalIdRequiredText = "saleLocalId requerido";
inline constexpr std::string_view kEventIdRequiredText = "eventId requerido";
inline constexpr std::string_view kExpenseCategoryIdRequiredText = "expenseCategoryId requerido";
inline constexpr std::string_view kEntityLocalIdRequiredText = "entityLocalId requerido";
inline constexpr std::string_view kEntityTypeRequiredText = "entityType requerido";

// The error result of a body that fails with one of the fixed texts.
Error fixed_message_value(std::string_view text);

// "Error creando evento sync: " followed by the database error's message.
std::string sync_event_error_text(const Error& db_error);

}  // namespace mq
