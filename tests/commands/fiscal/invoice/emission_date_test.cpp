/*
 * Checks under which date an invoice may be emitted and the exact text of each refusal. resolve()
 * runs the whole decision: the sale's state first, then the override if one is given, then the
 * date that counts against the age and future limits. Whether the sale has a number, a key or an
 * attempt marker changes what is allowed and what the refusal reports. The clock stands at
 * 2026-03-10T15:00:00Z until fix_clock() moves it, and the expected answers depend on it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fmt/format.h>

#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/invoice_fixture.hpp"

namespace mq::testing {
namespace {

// Refusals have two shapes, both compared verbatim: a code, two colons and a text, as here, or a
// JSON object, as in the date limits below.
constexpr const char* kFrozen =
    "DATE_FROZEN_UNCERTAIN::Puede que esta factura ya esté en el SRI. Consulta el estado o reenvíala con la misma "
    "fecha.";
constexpr const char* kBadOverride = "INVALID_INVOICE_DATE::Elige una fecha válida en formato YYYY-MM-DD o ISO.";
constexpr const char* kTooOld =
    R"({"error_code":"DATE_TOO_OLD","message":"La fecha de emisión es muy antigua. El SRI solo acepta hasta 90 días. Revisa la fecha antes de enviar."})";
constexpr const char* kInFuture =
    R"({"error_code":"DATE_IN_FUTURE","message":"La fecha de emisión está en el futuro. Revisa la fecha antes de enviar al SRI."})";

class InvoiceEmissionDateTest : public InvoiceFixture {
 protected:
  // "" for proceed, "AUTHORISED" for an authorised sale, else the refusal.
  std::string resolve(const std::string& local_id, std::optional<std::string> override_date) {
    // The lock lasts for this one call, so a test must not hold it while calling resolve(). The
    // view passed on borrows from override_date, which lives until the return.
    auto g = database().lock();
    auto checked = invoice::resolve_invoice_emission_date(
        RequestCtx::local(), g.conn(), local_id,
        override_date ? std::optional<std::string_view>(*override_date) : std::nullopt);
    if (!checked.ok()) return checked.error().message;
    return checked->verdict == invoice::EmissionDateVerdict::AlreadyAuthorised ? "AUTHORISED" : "";
  }
  // A sale numbered or not, with its stored date and other columns.
  void sale(const std::string& local_id, const std::string& set_clause, std::optional<std::int64_t> number = {}) {
    add_sale(local_id, {.number = number});
    exec("UPDATE sales SET " + set_clause + " WHERE local_id = '" + local_id + "'");
  }
  // Splices the two flags into a bare payload so that the keys stay in alphabetical order:
  // date_frozen, error_code, has_key, message. The text must match to the byte, so error_code has
  // to come directly before message in the payload.
  static std::string annotated(const char* payload, bool frozen, bool key) {
    std::string p(payload);
    return fmt::format(R"({{"date_frozen":{},{},"has_key":{},{})", frozen, p.substr(1, p.find(",\"message\"") - 1),
                       key, p.substr(p.find("\"message\"")));
  }
  // Gets the boundary dates from a separate Python script, so that the C++ date arithmetic is not
  // checked against itself. If the pipe does not open the list is empty, and the caller's size
  // check stops the test.
  std::vector<std::string> python_limits(const std::string& now) {
    const std::string command =
        fmt::format("echo {} | /usr/bin/python3 {}/tests/commands/fiscal/invoice/emission_limits.py", now, MQ_SOURCE_DIR);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (pipe == nullptr) return lines;
    // fgets splits a line longer than 63 characters, which would show up as extra entries in the
    // list.
    char line[64];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string l(line);
      while (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    // pclose returns the command's exit status, so a script that fails after printing is noticed
    // as well.
    EXPECT_EQ(::pclose(pipe), 0);
    return lines;
  }
};

TEST_F(InvoiceEmissionDateTest, StateAndOverrideScreening) {
  sale("annulled", "sri_state = 'Anulada nc', date = '2026-03-01'");
  sale("authorised", "sri_state = 'autorizado', date = '2026-03-01'");
  sale("received", "sri_state = ' RECIBIDA ', date = '2026-03-01'");
  sale("fresh", "date = '2026-03-01'");
  sale("marked", "date = '2026-03-09'");
  set_meta("fiscal_invoice_attempt:1:marked", "t");
  sale("keyed", "date = '2026-03-01', clave_acceso = 'k'");
  struct Case {
    const char* local_id;
    std::optional<std::string> override_date;
    std::string answer;
  };
  // The state is read without regard to case or padding, and before the override: the authorised
  // sale answers AUTHORISED even to 'not a date'. The override is trimmed and blank means none,
  // but the words are case-sensitive, so 'today' passes and 'Today' does not. A date and time need
  // the T between them.
  const Case cases[] = {
      {"annulled", std::nullopt, "Esta factura ya fue anulada ante el SRI y no puede volver a emitirse."},
      {"authorised", "not a date", "AUTHORISED"},
      {"received", std::nullopt,
       "El SRI ya recibió esta factura y está pendiente su autorización. Usa «Consultar SRI»; no se vuelve a "
       "enviar."},
      {"fresh", "2026-03-05", ""},
      {"fresh", " 2026-03-05T10:00 ", ""},
      {"fresh", "2026-03-05T10:00:00-05:00", ""},
      {"fresh", "today", ""},
      {"fresh", "now", ""},
      {"fresh", "   ", ""},
      {"fresh", "Today", kBadOverride},
      {"fresh", "05/03/2026", kBadOverride},
      {"fresh", "2026-03-05 10:00", kBadOverride},
      {"fresh", "2025-01-01", annotated(kTooOld, false, false)},
      {"marked", "2026-03-09", kFrozen},  // even the stored date itself
      {"marked", std::nullopt, ""},
      {"keyed", "2026-03-05", ""},             // a key fixes the date: the override is only screened
      {"keyed", "2026-13-05", kBadOverride},  // but a malformed one is still refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.local_id, c.override_date.value_or("<none>")));
    EXPECT_EQ(resolve(c.local_id, c.override_date), c.answer);
  }

  // The result wraps an optional: blank text succeeds without a date, which differs from a
  // refusal. The words give the clock's full UTC time, while a plain date comes back trimmed but
  // otherwise as written.
  auto parsed = [](const char* text) { return invoice::parse_override_date(std::string_view(text), false); };
  EXPECT_EQ(parsed("today")->value_or(""), "2026-03-10T15:00:00+00:00");
  EXPECT_EQ(parsed("now")->value_or(""), "2026-03-10T15:00:00+00:00");
  EXPECT_EQ(parsed(" 2026-03-05 ")->value_or(""), "2026-03-05");
  EXPECT_FALSE(parsed("")->has_value());
}

TEST_F(InvoiceEmissionDateTest, LimitsInTheCompanyZone) {
  const std::string now = "2026-03-10T15:00:00Z";
  const auto limits = python_limits(now);
  // The entries are used by position from here on, so a short list has to stop the test before the
  // first index.
  ASSERT_EQ(limits.size(), 5u);
  const std::string& day89 = limits[0];
  const std::string& day90 = limits[1];
  const std::string& tomorrow = limits[2];
  sale("fresh", "date = '2026-03-10'");
  struct Case {
    std::string clock;
    std::string date;
    std::string answer;
  };
  // Both limits are pinned from either side: 89 days back passes and 90 does not, and tomorrow's
  // date is refused except when the clock is within the last five minutes of today.
  const Case cases[] = {
      {now, day89, ""},
      {now, day90, annotated(kTooOld, false, false)},
      {now, tomorrow, annotated(kInFuture, false, false)},
      {limits[3], tomorrow, ""},  // the last five minutes of today
      {limits[4], tomorrow, annotated(kInFuture, false, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock + " " + c.date);
    // The clock moves before either check, since the same date, tomorrow, is accepted at limits[3]
    // and refused at limits[4].
    fix_clock(c.clock);
    EXPECT_EQ(resolve("fresh", c.date), c.answer);
    // The stored date is checked the same way.
    exec("UPDATE sales SET date = '" + c.date + "' WHERE local_id = 'fresh'");
    EXPECT_EQ(resolve("fresh", std::nullopt), c.answer);
  }
}

// An unreadable date is harmless while the sale has no number, because the current time replaces
// it. Once a number exists the date is refused instead of replaced, even if that number is only
// reserved.
TEST_F(InvoiceEmissionDateTest, UnreadableStoredDate) {
  sale("fresh", "date = 'x'");
  sale("reserved", "date = 'x', sri_secuencial_reserved = 1", 7);
  sale("sent", "date = 'x', sri_secuencial_reserved = 0", 7);
  sale("keyed", "date = 'x', sri_secuencial_reserved = 1, clave_acceso = 'k'", 7);
  const char* invalid =
      R"({"error_code":"INVALID_INVOICE_DATE","message":"La fecha guardada no es válida. Revisa el comprobante antes de emitir; su número y clave se conservaron."})";
  struct Case {
    const char* local_id;
    std::string answer;
  };
  // date_frozen turns true when the reservation is released, as in sent, or when a key exists, as
  // in keyed, whose reservation is still 1.
  const Case cases[] = {
      {"fresh", ""},
      {"reserved", annotated(invalid, false, false)},
      {"sent", annotated(invalid, true, false)},
      {"keyed", annotated(invalid, true, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.local_id, std::nullopt), c.answer) << c.local_id;

  // Taken only after the loop, because resolve() locks for itself. The calls below go one level
  // down and show the rule behind each answer.
  auto g = database().lock();
  auto fresh = invoice::effective_emission_date(g.conn(), "x", invoice::DateRule::NowIfUnreadable);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*fresh, "2026-03-10T15:00:00+00:00");
  auto numbered = invoice::effective_emission_date(g.conn(), "x", invoice::DateRule::Strict);
  ASSERT_FALSE(numbered.ok());
  // At this level the payload is still bare; the two flags are present only in what resolve()
  // returns.
  EXPECT_EQ(numbered.error().message, invalid);
  EXPECT_EQ(*invoice::effective_emission_date(g.conn(), "2026-03-01", invoice::DateRule::Strict), "2026-03-01");
}

}  // namespace
}  // namespace mq::testing
