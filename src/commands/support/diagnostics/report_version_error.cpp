// The one-action report of a failing version: a support bundle, a short
// report to the cloud and the support chat opened with the message typed.
#include <fmt/format.h>

#include <chrono>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/support/diagnostics/operations.hpp"
#include "commands/support/diagnostics/support_bundle.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "platform/open_external.hpp"

namespace mq::diagnostics {
namespace {

// WhatsApp's click-to-chat address; the phone's digits follow it.
constexpr std::string_view kSupportChatBase = "https://wa.me/";
constexpr std::chrono::seconds kVersionReportLimit{4};

struct VersionReportFacts {
  std::string company_ruc = "Desconocido";
  std::int64_t company_id = 0;
  std::string device_id = "N/A";
  std::string support_phone;
  std::string cloud_base_url;
};

// No session or no setting is a fact the report states; a read that fails
// refuses it rather than send support a stand-in for what is there.
Result<VersionReportFacts> read_version_report_facts(db::Conn& c) {
  VersionReportFacts facts;
  constexpr std::string_view kSession = "Error leyendo la sesión para el reporte";
  facts.company_ruc = TRY(db::query_value<std::string>(c, kSession, "SELECT company_ruc FROM auth_session WHERE id = 1"))
                          .value_or("Desconocido");
  facts.company_id =
      TRY(db::query_value<std::int64_t>(c, kSession, "SELECT empresa_id FROM auth_session WHERE id = 1")).value_or(0);
  facts.device_id = TRY(rollback_meta_read(c, "device_id")).value_or("N/A");
  facts.support_phone = TRY(rollback_meta_read(c, "support_whatsapp_phone")).value_or(std::string(kDefaultSupportPhone));
  facts.cloud_base_url = TRY(rollback_meta_read(c, "cloud_base_url")).value_or(cloud::default_cloud_base_url());
  return facts;
}

std::string phone_digits(std::string_view phone) {
  std::string digits;
  for (const char ch : phone) {
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  return digits;
}

// Any answer counts: the report only tells the cloud that it happened.
bool post_version_report(const VersionReportFacts& facts, const std::string& bundle_file,
                         const std::optional<std::string>& comment) {
  json::Json body = json::Json::object();
  body["app_version"] = std::string(kRunningVersion);
  body["empresa_id"] = facts.company_id;
  body["company_ruc"] = facts.company_ruc;
  body["device_id"] = facts.device_id;
  body["bundle_file"] = bundle_file;
  body["comment"] = comment.value_or("");
  body["reported_at"] = time::now_rfc3339();
  auto request = cloud::json_request(
      cloud::Method::Post, cloud::cloud_url(facts.cloud_base_url, "/desktop-sync/v1/client-error-report"), body);
  request.timeout = kVersionReportLimit;
  return cloud::shared_http_client().send(request).ok();
}

}  // namespace

Result<VersionErrorReport> report_version_error(db::Database& db, std::optional<std::string> user_comment) {
  const time::TimePoint now = time::now();
  SupportBundleTexts texts;
  VersionReportFacts facts;
  {
    // The bundle and the report tell of one state of the database.
    auto guard = TRY(db.read());
    texts = build_support_texts(guard.conn(), now, error_log::process_error_log().counters());
    facts = TRY(read_version_report_facts(guard.conn()));
  }
  auto bundle = write_support_bundle(db, std::move(texts), now);
  const std::string bundle_file = bundle.ok() ? bundle.value() : "error_bundle_" + bundle.error().message + ".txt";

  std::string message = "Hola Soporte Merquelia, mi sistema detectó un problema técnico.\n";
  message += "• Versión: " + std::string(kRunningVersion) + "\n";
  message += fmt::format("• RUC / Empresa: {} (ID: {})\n", facts.company_ruc, facts.company_id);
  message += "• Dispositivo: " + facts.device_id + "\n";
  message += "• Archivo de diagnóstico: " + bundle_file;
  if (user_comment) {
    const std::string_view trimmed = text::trim_unicode_space(*user_comment);
    if (!trimmed.empty()) message += "\nComentario: " + std::string(trimmed);
  }

  VersionErrorReport report;
  report.bundle_filename = bundle_file;
  report.whatsapp_url =
      std::string(kSupportChatBase) + phone_digits(facts.support_phone) + "?text=" + cloud::percent_encode(message);
  report.summary_text = std::move(message);
  report.cloud_reported = post_version_report(facts, bundle_file, user_comment);
  platform::open_external(report.whatsapp_url).ignore("the report is built; the chat link is a courtesy");
  return report;
}

}  // namespace mq::diagnostics
