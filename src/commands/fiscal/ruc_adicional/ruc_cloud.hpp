// The additional-RUC commands' shared steps: what they read before calling
// the cloud, the multipart upload, the pending material kept for a RUC that
// is not in the cloud yet, and the RUCs a command is working on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "commands/fiscal/ruc_adicional/records.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::ruc_adicional::detail {

inline constexpr const char* kRucLogTarget = "app_lib::commands::ruc_adicional";

struct RucCloudAccess {
  bool standalone = false;
  std::string base;  // without trailing "/"
  std::optional<std::string> token;
};
Result<RucCloudAccess> read_ruc_cloud_access(db::Conn& c);

// POST (new RUC) or PUT (update) of the form; the cloud's id of the RUC.
Result<std::int64_t> upload_ruc_adicional(cloud::Method method, const std::string& url, const RucCloudAccess& access,
                                          const RucFormArgs& args);

// The cloud's answer to the upload, by its status: the RUC's id (an integer
// "id" that fits), else "La nube no devolvió el id del RUC."; a refusal is
// "Error <status>: <message>", its message "Error desconocido" when the body
// has none that shows something.
Result<std::int64_t> read_ruc_upload_answer(std::uint16_t status, std::string_view body);

// The five pending keys of a provisional id. The .p12 and its pass phrase
// go through the secret store.
Result<void> write_pending_ruc_material(db::Conn& c, std::int64_t id, const RucFormArgs& args, bool with_logo,
                                        const std::string& now);
Result<void> delete_pending_ruc_material(db::Conn& c, std::int64_t id);
// The form of a pending RUC from its row and keys (no portal password, no
// series codes).
Result<RucFormArgs> read_pending_ruc_form(db::Conn& c, const PendingRucRow& row);

// While a command holds one, the late upload leaves that RUC alone.
class RucInUse {
 public:
  explicit RucInUse(std::int64_t id);
  ~RucInUse();
  RucInUse(const RucInUse&) = delete;
  RucInUse& operator=(const RucInUse&) = delete;
  // Taken only when no command holds that id; the late upload's own hold.
  static std::optional<std::int64_t> try_take(std::int64_t id);
  static void give_back(std::int64_t id);

 private:
  std::int64_t m_id;
};

}  // namespace mq::ruc_adicional::detail
