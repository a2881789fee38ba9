// updater: the page's own update functions. check remembers the offer under
// a number ("rid"); download fetches and checks its package, install puts a
// downloaded package in place (the page then restarts through process),
// download_and_install does both. The work runs on the worker pool; progress
// reaches the page as "update://progress" events.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/async/worker_pool.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/version.hpp"
#include "shell/event_hub.hpp"
#include "shell/module_functions.hpp"
#include "updater/events.hpp"
#include "updater/updater.hpp"

namespace mq::shell {
namespace {

struct CheckArgs {
  std::optional<json::Json> headers;  // {"Name": "value", ...}
};
constexpr auto json_record(const CheckArgs*) {
  return json::record_of<CheckArgs>("UpdaterCheckArgs",
                                    json::member<&CheckArgs::headers>(json::Presence::OptionalDefaulted));
}

struct OfferArgs {
  std::uint32_t rid = 0;
};
constexpr auto json_record(const OfferArgs*) { return json::record_of<OfferArgs>("UpdaterOfferArgs"); }

struct Pending {
  updater::Updater updater;
  updater::UpdateOffer offer;
  std::optional<std::string> package;  // checked against the signature
};

struct Offers {
  std::mutex mutex;
  std::uint32_t next = 1;
  std::map<std::uint32_t, std::shared_ptr<Pending>> by_rid;

  std::shared_ptr<Pending> find(std::uint32_t rid) {
    std::lock_guard lock(mutex);
    auto it = by_rid.find(rid);
    return it == by_rid.end() ? nullptr : it->second;
  }
};

std::vector<cloud::Header> headers_from(const std::optional<json::Json>& given) {
  std::vector<cloud::Header> headers;
  if (given && given->is_object()) {
    for (const auto& [name, value] : given->items()) {
      if (value.is_string()) headers.push_back({name, value.get<std::string>()});
    }
  }
  headers.push_back({"X-App-Version", std::string(kRunningVersion)});
  return headers;
}

json::Json offer_answer(std::uint32_t rid, const updater::UpdateOffer& offer) {
  return json::Json{
      {"rid", rid},
      {"currentVersion", offer.current_version},
      {"version", offer.version},
      {"date", offer.date ? json::Json(*offer.date) : json::Json(nullptr)},
      {"body", offer.notes ? json::Json(*offer.notes) : json::Json(nullptr)},
      {"rawJson", offer.manifest},
  };
}

Result<void> download_into(Pending& pending) {
  std::uint64_t downloaded = 0;
  auto package = TRY(pending.updater.download(
      pending.offer,
      [&downloaded](std::size_t length, std::optional<std::uint64_t> total) {
        downloaded += length;
        updater::emit_update_event("update://progress",
                                   {{"downloaded", downloaded},
                                    {"total", total ? json::Json(*total) : json::Json(nullptr)}});
      },
      {}));
  pending.package = std::move(package);
  return success();
}

Result<void> install_from(Pending& pending) {
  if (!pending.package) return Error{"La actualización aún no se ha descargado."};
  TRY(pending.updater.install(pending.offer, *pending.package));
  updater::emit_update_event("update://installed", json::Json::object());
  return success();
}

void answer_done(command::Reply& reply, const Result<void>& done) {
  if (done.ok()) {
    reply.resolve("null");
  } else {
    reply.reject_failure(done.error());
  }
}

enum class Step { Download, Install, Both };

ModuleFunction offer_step(std::shared_ptr<Offers> offers, async::WorkerPool& pool, Step step) {
  return [offers, &pool, step](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<OfferArgs>(call, reply);
    if (!args) return;
    auto pending = offers->find(args->rid);
    if (!pending) return reply.reject("No hay una actualización con ese identificador.");
    pool.post([pending, step, reply]() mutable {
      Result<void> done = success();
      if (step != Step::Install) done = download_into(*pending);
      if (done.ok() && step != Step::Download) done = install_from(*pending);
      answer_done(reply, done);
    });
  };
}

}  // namespace

void add_updater_module(ModuleRegistry& modules, EventHub& hub, async::WorkerPool& pool) {
  updater::set_update_event_sink(
      [&hub](std::string_view event, const json::Json& payload) { return hub.emit(event, payload); });
  auto offers = std::make_shared<Offers>();
  modules.add("updater", "check", [offers, &pool](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<CheckArgs>(call, reply);
    if (!args) return;
    pool.post([offers, headers = headers_from(args->headers), reply]() mutable {
      auto built = updater::Updater::build(headers);
      if (!built.ok()) return reply.reject_failure(built.error());
      auto offer = built->check();
      if (!offer.ok()) return reply.reject_failure(offer.error());
      if (!offer.value()) return reply.resolve("null");
      std::uint32_t rid = 0;
      {
        std::lock_guard lock(offers->mutex);
        rid = offers->next++;
        offers->by_rid[rid] =
            std::make_shared<Pending>(Pending{std::move(built).value(), *offer.value(), std::nullopt});
      }
      reply.resolve(json::write_text(offer_answer(rid, *offer.value())));
    });
  });
  modules.add("updater", "download", offer_step(offers, pool, Step::Download));
  modules.add("updater", "install", offer_step(offers, pool, Step::Install));
  modules.add("updater", "download_and_install", offer_step(offers, pool, Step::Both));
}

}  // namespace mq::shell
