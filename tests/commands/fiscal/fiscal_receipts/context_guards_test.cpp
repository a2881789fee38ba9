/*
 * Checks that a fiscal operation stays tied to the company, database file, device and document it
 * began with. Tests load a context, change one of these, and expect the later check, store or
 * application to refuse with a particular message. The second half leaves receipts pending, by
 * storing answers while updates of the sales table fail, and then applies them through the batch
 * function and through the guard that runs before a new step. The database lock is taken for each
 * call, so the setup between calls works on the same live connection.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/receipts_fixture.hpp"
#include "db/connection.hpp"

namespace mq::testing {
namespace {

using fiscal_receipts::check_fiscal_context;
using fiscal_receipts::load_fiscal_context;

constexpr const char* kFiscalProfileChanged = "Cambió el perfil durante la operación fiscal; no se modificó otro perfil.";
constexpr const char* kFiscalDocumentMissing = "Documento fiscal no encontrado en la empresa activa.";
constexpr const char* kGuardAuthorisedAnswer = R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N1"})";

class FiscalContextGuardsTest : public ReceiptsFixture {
 protected:
  void SetUp() override {
    ReceiptsFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this test the
    // documents would be added to a half-built fixture.
    if (HasFatalFailure()) return;
    add_sale("s1", {});
    // The return hangs on s1, which lets the tests show that a return is found only while its sale
    // is not deleted.
    add_return("r1", {.sale_local_id = "s1"});
  }

  Result<void> check(const FiscalContext& fiscal) {
    auto g = database().lock();
    return check_fiscal_context(RequestCtx::local(), fiscal, g.conn());
  }
  Result<FiscalContext> load(const std::string& table, const std::string& local_id) {
    auto g = database().lock();
    return load_fiscal_context(RequestCtx::local(), g.conn(), table, local_id);
  }
};

TEST_F(FiscalContextGuardsTest, ContextIsTheLiveCompanyFileAndDevice) {
  const auto fiscal = context_of("sale_returns_local", "r1");
  EXPECT_EQ(fiscal.empresa_id, kCompany);
  EXPECT_EQ(fiscal.document_table, "sale_returns_local");
  EXPECT_EQ(fiscal.local_id, "r1");
  EXPECT_EQ(fiscal.device_id, meta("device_id"));
  EXPECT_FALSE(fiscal.database_file.empty());
  EXPECT_FALSE(fiscal.sync_required);
  EXPECT_TRUE(check(fiscal).ok());

  // A missing device id is created on load and kept.
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  const auto fresh = context_of("sales", "s1");
  // 36 characters is the length of a UUID in text form; the next line shows that the id handed out
  // is the one stored, so a later check can match it.
  EXPECT_EQ(fresh.device_id.size(), 36u);
  EXPECT_EQ(meta("device_id"), fresh.device_id);
}

TEST_F(FiscalContextGuardsTest, ChangesBetweenLoadAndCheckAreRefused) {
  struct Case {
    const char* label;
    std::function<void()> change;
    std::function<void()> undo;
    std::string error;
  };
  // Taken before any case runs, so that the undo steps can put back the very id the contexts were
  // loaded with.
  const std::string device = context_of("sales", "s1").device_id;
  const Case cases[] = {
      {"company switch", [&] { sign_in(8); }, [&] { sign_in(); }, kFiscalProfileChanged},
      {"signed out", [&] { sign_out(); }, [&] { sign_in(); }, kFiscalProfileChanged},
      {"device id rewritten", [&] { set_meta("device_id", "00000000-0000-4000-8000-000000000000"); },
       [&] { set_meta("device_id", device); }, "Cambió el dispositivo antes de completar la operación fiscal."},
      {"device id removed", [&] { exec("DELETE FROM app_meta WHERE key = 'device_id'"); },
       [&] { set_meta("device_id", device); }, "Cambió el dispositivo antes de completar la operación fiscal."},
      {"sale of the return deleted", [&] { exec("UPDATE sales SET deleted_at = 'x' WHERE empresa_id = 1"); },
       [&] { exec("UPDATE sales SET deleted_at = NULL"); }, kFiscalDocumentMissing},
      {"return deleted", [&] { exec("UPDATE sale_returns_local SET deleted_at = 'x'"); },
       [&] { exec("UPDATE sale_returns_local SET deleted_at = NULL"); }, kFiscalDocumentMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Loaded before the change, as the operation under test would have done, and loaded again for
    // each case so that no case depends on the one before.
    const auto fiscal = context_of("sale_returns_local", "r1");
    c.change();
    auto checked = check(fiscal);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message, c.error);
    c.undo();
    // A refusal does not spoil the context: once the old situation is back, the same object passes
    // again.
    EXPECT_TRUE(check(fiscal).ok());
  }
}

TEST_F(FiscalContextGuardsTest, DatabaseSwapBetweenLoadAndCheckIsRefused) {
  const auto fiscal = context_of("sales", "s1");
  const auto copy = home().path() / "otro_perfil.db";
  // VACUUM INTO writes a full copy to a new file while the live connection stays on the first one.
  exec("VACUUM INTO '" + copy.string() + "'");
  auto other = db::open_connection(copy);
  ASSERT_TRUE(other.ok()) << other.error().message;
  // Keeps the first connection alive so that it can be put back below.
  auto previous = database().swap_connection(std::move(other).value());
  // Same company, same document, same device id: only the file differs.
  auto checked = check(fiscal);
  auto receipt = store(fiscal, kGuardAuthorisedAnswer, Kind::Status);
  // Restored before anything is asserted, since an ASSERT that fails while the copy is in place
  // would end the test with the wrong database connected.
  auto back = database().swap_connection(std::move(previous));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message, kFiscalProfileChanged);
  ASSERT_FALSE(receipt.ok());
  // The message comes without the prefix that announces a saved answer: the context is refused
  // before a receipt is kept.
  EXPECT_EQ(receipt.error().message, kFiscalProfileChanged);
  EXPECT_EQ(count("fiscal_response_receipts"), 0);
  {
    auto g = database().lock();
    EXPECT_TRUE(check_fiscal_context(RequestCtx::local(), fiscal, g.conn()).ok());
  }
}

TEST_F(FiscalContextGuardsTest, LoadRefusals) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    const char* table;
    const char* local_id;
    std::string error;
  };
  const Case cases[] = {
      {"no company", [&] { sign_out(); }, "sales", "s1", kFiscalProfileChanged},
      {"unknown table", [] {}, "clients_local", "s1", "Tipo de documento fiscal inválido."},
      {"missing document", [] {}, "sales", "nada", kFiscalDocumentMissing},
      {"document of another company", [&] { exec("UPDATE sales SET empresa_id = 9 WHERE empresa_id = 1"); }, "sales",
       "s1", kFiscalDocumentMissing},
      {"return whose sale was deleted", [&] { exec("UPDATE sales SET deleted_at = 'x'"); }, "sale_returns_local",
       "r1", kFiscalDocumentMissing},
      {"device id that does not stay",
       [&] {
         // The trigger deletes the id as soon as it is inserted, and the final DELETE takes away
         // the existing one so that loading has to insert. The load must therefore notice that
         // what it wrote is not there, rather than return an id no later check could match.
         exec("CREATE TRIGGER device_id_vanishes AFTER INSERT ON app_meta WHEN NEW.key = 'device_id' "
              "BEGIN DELETE FROM app_meta WHERE key = 'device_id'; END; DELETE FROM app_meta WHERE key = 'device_id'");
       },
       "sales", "s1", "No se pudo conservar la identidad del dispositivo fiscal."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    auto made = load(c.table, c.local_id);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message, c.error);
    // Undoes whatever the case arranged, including the move to company 9; without it s1 would stay
    // hidden from the cases that follow.
    exec("DROP TRIGGER IF EXISTS device_id_vanishes; UPDATE sales SET deleted_at = NULL, empresa_id = 1 "
         "WHERE empresa_id IN (1, 9)");
    sign_in();
  }
}

TEST_F(FiscalContextGuardsTest, PendingReceiptsAreAppliedTwentyAtATime) {
  const auto fiscal = context_of("sales", "s1");
  fail_updates("sales");
  // Each store fails only in applying its answer, so 21 receipts are left, one more than a single
  // call takes.
  for (int i = 0; i < 21; ++i) ASSERT_FALSE(store(fiscal, kGuardAuthorisedAnswer, Kind::Status).ok());
  exec("DROP TRIGGER fail_update_sales");
  {
    auto g = database().lock();
    EXPECT_TRUE(*fiscal_receipts::has_pending_fiscal_receipt(RequestCtx::local(), g.conn(), "sales", "s1"));
    EXPECT_FALSE(*fiscal_receipts::has_pending_fiscal_receipt(RequestCtx::local(), g.conn(), "sales", "s2"));
  }

  auto apply_pending = [&] {
    auto g = database().lock();
    return fiscal_receipts::apply_pending_fiscal_receipts(RequestCtx::local(), g, fiscal);
  };
  auto first = apply_pending();
  // The call reports an error although it applied twenty receipts: 21 - 20 leaves one, and success
  // is reserved for a document with nothing pending. The applied ones stay applied, so calling
  // again finishes the work.
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message,
            "Quedan respuestas fiscales guardadas por recuperar; vuelve a consultar el documento.");
  EXPECT_EQ(pending_of("s1"), 1);
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE local_id = 's1' AND empresa_id = 1"), "AUTORIZADO");
  ASSERT_TRUE(apply_pending().ok());
  EXPECT_EQ(pending_of("s1"), 0);

  // Another company does not see this company's receipts.
  sign_in(8);
  {
    auto g = database().lock();
    EXPECT_FALSE(*fiscal_receipts::has_pending_fiscal_receipt(RequestCtx::local(), g.conn(), "sales", "s1"));
  }
}

TEST_F(FiscalContextGuardsTest, GuardAppliesEveryPendingAnswerBeforeANewStep) {
  // On success the guard answers an optional context: empty if nothing was pending, otherwise the
  // one it used to apply the receipts.
  auto guard = [&](const char* local_id) {
    auto g = database().lock();
    return fiscal_receipts::guard_pending_fiscal_receipts(RequestCtx::local(), g, "sales", local_id);
  };
  // Nothing pending: no context is made, so a missing device id stays missing.
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  auto none = guard("s1");
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM app_meta WHERE key = 'device_id'"), "0");

  const auto fiscal = context_of("sales", "s1");
  fail_updates("sales");
  // Two different answers, so the final AUTORIZADO shows that the guard went through both and in
  // the order they were stored.
  ASSERT_FALSE(store(fiscal, R"({"estado_autorizacion":"EN PROCESO"})", Kind::Status).ok());
  ASSERT_FALSE(store(fiscal, kGuardAuthorisedAnswer, Kind::Status).ok());
  exec("DROP TRIGGER fail_update_sales");
  ASSERT_EQ(pending_of("s1"), 2);

  auto applied = guard("s1");
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  ASSERT_TRUE(applied->has_value());
  EXPECT_EQ((*applied)->local_id, "s1");
  EXPECT_EQ((*applied)->device_id, fiscal.device_id);
  EXPECT_EQ(pending_of("s1"), 0);
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE local_id = 's1' AND empresa_id = 1"), "AUTORIZADO");

  // A pending answer that cannot be applied stops the new step.
  fail_updates("sales");
  ASSERT_FALSE(store(fiscal, kGuardAuthorisedAnswer, Kind::Status).ok());
  // The trigger is still in place, so the receipt cannot be applied; the guard passes the failure
  // on and leaves the receipt for later.
  auto refused = guard("s1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(pending_of("s1"), 1);
}

TEST_F(FiscalContextGuardsTest, ApplyingPendingChecksTheContextFirst) {
  const auto fiscal = context_of("sales", "s1");
  fail_updates("sales");
  ASSERT_FALSE(store(fiscal, kGuardAuthorisedAnswer, Kind::Status).ok());
  exec("DROP TRIGGER fail_update_sales");
  // The sale can be written again by now, so the changed device is what stops the application, and
  // the receipt has to stay pending.
  set_meta("device_id", "00000000-0000-4000-8000-000000000000");
  {
    auto g = database().lock();
    auto applied = fiscal_receipts::apply_pending_fiscal_receipts(RequestCtx::local(), g, fiscal);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().message, "Cambió el dispositivo antes de completar la operación fiscal.");
  }
  EXPECT_EQ(pending_of("s1"), 1);
}

}  // namespace
}  // namespace mq::testing
