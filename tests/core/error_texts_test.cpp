/*
 * Pins the exact wording of user-facing error texts and how they become errors. Fixed sentences
 * pass through fixed_message_value, which must copy them unchanged into an Error of kind Other;
 * sync failures pass through sync_event_error_text, which puts a prefix before the message it is
 * given. The expected texts are written out again here, so rewording a constant fails until its
 * row is changed too.
 */
#include "core/error_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

TEST(ErrorTexts, FixedTextsAreTheExactSentences) {
  struct Case { std::string_view constant; const char* text; };
  const Case cases[] = {
      {kEinvoiceUnreachableText,
       "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a "
       "internet."},
      {kEinvoiceUnreachableRetryText,
       "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a "
       "internet e inténtalo de nuevo."},
      {kSriQueryUnavailableText, "No pudimos consultar al SRI ahora. Inténtalo más tarde."},
      {kProductIdRequiredText, "productId requerido"},
      {kWarehouseIdRequiredText, "warehouseId requerido"},
      {kLocalIdRequiredText, "localId requerido"},
      {kSaleLocalIdRequiredText, "saleLocalId requerido"},
      {kEventIdRequiredText, "eventId requerido"},
      {kExpenseCategoryIdRequiredText, "expenseCategoryId requerido"},
      {kEntityLocalIdRequiredText, "entityLocalId requerido"},
      {kEntityTypeRequiredText, "entityType requerido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Error e = fixed_message_value(c.constant);
    EXPECT_EQ(e.message, c.text);
    EXPECT_EQ(e.kind, ErrorKind::Other);
  }
}

TEST(ErrorTexts, FixedMessageOwnsItsText) {
  std::string source = "localId requerido";
  const Error e = fixed_message_value(source);
  // Overwrites the characters at the same length; an Error that merely pointed at the source would
  // now read as a run of x.
  source.assign(source.size(), 'x');
  EXPECT_EQ(e.message, "localId requerido");
}

TEST(ErrorTexts, SyncEventErrorKeepsTheDatabaseMessage) {
  EXPECT_EQ(sync_event_error_text(Error{"Error al insertar en sync_outbox: disk I/O error",
                                        ErrorKind::Database}),
            "Error creando evento sync: Error al insertar en sync_outbox: disk I/O error");
  // An empty message still yields the whole prefix, with its colon and trailing space.
  EXPECT_EQ(sync_event_error_text(Error{""}), "Error creando evento sync: ");
}

}  // namespace
}  // namespace mq
