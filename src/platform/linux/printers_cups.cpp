#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include <cups/cups.h>
#include <fmt/format.h>

#include "core/time/clock.hpp"
#include "platform/linux/cups_job_facts.hpp"
#include "platform/linux/cups_library.hpp"
#include "platform/linux/errno_text.hpp"
#include "platform/printers.hpp"

namespace mq::platform {
namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
struct IppFree {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

struct CupsDests {
  int count = 0;
  cups_dest_t* dests = nullptr;
  ~CupsDests() { cupsFreeDests(count, dests); }
};

struct CupsDestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

// Every exchange with the scheduler ends at the watch limit: the timeout
// callback answers 0, which makes CUPS give up the request.
int cups_give_up(http_t*, void*) { return 0; }

std::atomic<int> g_raw_job_looks{0};

// The next piece of a document into the buffer: its size, 0 at the end.
using ChunkRead = std::function<std::size_t(std::span<char>)>;
constexpr std::size_t kDocumentPiece = 64 * 1024;

Error a4_refused(std::string_view step) { return Error{fmt::format("El sistema de impresión rechazó la impresión A4: {}", step)}; }

Error print_failure(std::string_view printer, std::string_view step) {
  return Error{fmt::format("Error al imprimir en '{}': {}", printer, step)};
}

// Why the last exchange on `http` failed. CUPS words a failed exchange with
// errno as it stands afterwards, often "Success": a time-out is read from the
// connection's own error, and a text that says nothing gives way to the
// connection's error or the IPP status name.
std::string cups_failure_reason(http_t* http, std::chrono::milliseconds limit) {
  const int transport = http != nullptr ? httpError(http) : 0;
  if (transport == ETIMEDOUT) {
    return fmt::format("el servidor de impresión (CUPS) no respondió dentro del tiempo de espera de {} ms",
                       limit.count());
  }
  const char* text = cupsLastErrorString();
  if (text != nullptr && *text != '\0' && errno_text(0) != text) return text;
  if (transport != 0) return errno_text(transport);
  return ippErrorString(cupsLastError());
}

// Why no connection to the scheduler was made: CUPS's own library missing,
// or the scheduler not answering.
std::string scheduler_unreachable() {
  std::string missing = cups_library_missing();
  if (!missing.empty()) return missing;
  return "no se pudo conectar con el servidor de impresión (CUPS)";
}

std::string cups_step_failure(http_t* http, std::string_view step, std::chrono::milliseconds limit) {
  return fmt::format("{} falló: {}", step, cups_failure_reason(http, limit));
}

// cupsGetDests2 answers 0 both for a scheduler without queues and for one it
// could not ask; an abandoned exchange or an error status tells them apart.
bool dests_unread(http_t* http, int count) {
  if (count != 0) return false;
  if (httpError(http) == ETIMEDOUT) return true;
  return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND;
}

constexpr const char* kJobAttributes[] = {"job-state", "job-impressions-completed", "job-printer-state-message",
                                          "job-printer-state-reasons"};

class CupsPrinters final : public Printers {
 public:
  CupsPrinters(std::chrono::milliseconds limit, std::string server) : m_limit(limit), m_server(std::move(server)) {}

  Result<void> print_raw_bytes(std::string_view printer, std::span<const std::uint8_t> data) override {
    auto printed = print_raw_job(printer, data);
    if (!printed.ok()) return std::move(printed).error();
    if (printed->failure) return Error{*printed->failure};
    return success();
  }

  Result<RawJob> print_raw_job(std::string_view printer, std::span<const std::uint8_t> data) override {
    const auto deadline = time::now() + m_limit;
    QueueLookup q = find_queue(printer, m_limit);
    if (!q.failed_step.empty()) return print_failure(printer, q.failed_step);
    if (q.dest == nullptr) return Error{fmt::format("Impresora no encontrada: '{}'", printer)};
    if (q.stopped) return print_failure(printer, "la cola de impresión está detenida");
    std::unique_ptr<cups_dinfo_t, CupsDestInfoFree> info(cupsCopyDestInfo(q.http.get(), q.dest));
    if (!info) return print_failure(printer, cups_step_failure(q.http.get(), "cupsCopyDestInfo", m_limit));

    const int job_id = create_job(q.http.get(), q.dest, "Merquelia ticket");
    if (job_id <= 0) return print_failure(printer, cups_step_failure(q.http.get(), "Create-Job", m_limit));
    std::size_t taken = 0;
    const ChunkRead read_ticket = [data, &taken](std::span<char> buffer) {
      const std::size_t n = std::min(buffer.size(), data.size() - taken);
      std::memcpy(buffer.data(), data.data() + taken, n);
      taken += n;
      return n;
    };
    auto sent =
        send_document(q.http.get(), q.dest, info.get(), job_id, read_ticket, CUPS_FORMAT_RAW, 0, nullptr, m_limit);
    if (!sent.empty()) {
      cupsCancelDestJob(q.http.get(), q.dest, job_id);
      return print_failure(printer, sent);
    }
    return watch_job(q.http.get(), q.dest, job_id, printer, deadline);
  }

  Result<void> print_pdf_file(std::string_view printer, const std::filesystem::path& pdf,
                              std::optional<PageMedia> media, std::chrono::milliseconds limit) override {
    // The document goes to the scheduler in pieces as it is read, never whole in memory.
    std::ifstream in(pdf, std::ios::binary);
    if (!in.is_open()) return a4_refused("no se pudo leer el documento");
    bool unread = false;
    const ChunkRead read_pdf = [&in, &unread](std::span<char> buffer) -> std::size_t {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.bad()) unread = true;
      return unread ? 0 : static_cast<std::size_t>(in.gcount());
    };
    QueueLookup q = find_queue(printer, limit);
    if (!q.failed_step.empty()) return a4_refused(q.failed_step);
    if (q.dest == nullptr || q.stopped) return Error{"La impresora A4 no está disponible (estado 1)"};
    std::unique_ptr<cups_dinfo_t, CupsDestInfoFree> info(cupsCopyDestInfo(q.http.get(), q.dest));
    if (!info) return a4_refused(cups_step_failure(q.http.get(), "cupsCopyDestInfo", limit));

    int num_options = 0;
    cups_option_t* options = nullptr;
    if (media) {
      const std::string size = fmt::format("custom_merquelia_{:g}x{:g}mm", media->width_mm, media->height_mm);
      num_options = cupsAddOption(CUPS_MEDIA, size.c_str(), num_options, &options);
    }
    int job_id = 0;
    std::string sent;
    if (cupsCreateDestJob(q.http.get(), q.dest, info.get(), &job_id, "Merquelia A4", num_options, options) !=
        IPP_STATUS_OK) {
      sent = cups_step_failure(q.http.get(), "cupsCreateDestJob", limit);
    } else {
      sent = send_document(q.http.get(), q.dest, info.get(), job_id, read_pdf, CUPS_FORMAT_PDF, num_options,
                           options, limit);
      if (sent.empty() && unread) sent = "no se pudo leer el documento";
      if (!sent.empty()) cupsCancelDestJob(q.http.get(), q.dest, job_id);
    }
    cupsFreeOptions(num_options, options);
    if (!sent.empty()) return a4_refused(sent);
    return success();
  }

  Result<JobState> raw_job_end(int job_id) override {
    auto http = connect();
    if (!http) return Error{fmt::format("Error al consultar el trabajo {}: {}", job_id, scheduler_unreachable())};
    const auto facts = job_facts(http.get(), job_id);
    if (!facts) {
      // A job the scheduler no longer keeps is past any end we could act on.
      if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return JobState{JobEnd::Completed, false};
      return Error{
          fmt::format("Error al consultar el trabajo {}: {}", job_id, cups_failure_reason(http.get(), m_limit))};
    }
    switch (facts->state) {
      case IPP_JSTATE_COMPLETED:
        return JobState{JobEnd::Completed, false};
      case IPP_JSTATE_ABORTED:
      case IPP_JSTATE_CANCELED:
        return JobState{JobEnd::Failed, false};
      case IPP_JSTATE_PENDING:
      case IPP_JSTATE_HELD:
      case IPP_JSTATE_PROCESSING:
      case IPP_JSTATE_STOPPED:
        break;
    }
    return JobState{JobEnd::Unfinished, sent_whole(*facts) || reached_device(*facts)};
  }

  Result<std::vector<std::string>> list_printers() override {
    auto http = connect();
    if (!http) return Error{fmt::format("Error al listar impresoras: {}", scheduler_unreachable())};
    CupsDests list;
    list.count = cupsGetDests2(http.get(), &list.dests);
    if (dests_unread(http.get(), list.count)) {
      return Error{fmt::format("Error al listar impresoras: {}", cups_failure_reason(http.get(), m_limit))};
    }
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i) {
      if (list.dests[i].instance == nullptr) names.emplace_back(list.dests[i].name);
    }
    return names;
  }

  Result<std::optional<PaperFacts>> paper_facts(std::string_view printer) override {
    auto http = connect();
    if (!http) {
      return Error{
          fmt::format("Error al consultar configuracion de impresora: {}", scheduler_unreachable())};
    }
    CupsDests list;
    list.count = cupsGetDests2(http.get(), &list.dests);
    if (dests_unread(http.get(), list.count)) {
      return Error{fmt::format("Error al consultar configuracion de impresora: {}",
                               cups_failure_reason(http.get(), m_limit))};
    }
    cups_dest_t* dest = exact_dest(list, printer);
    if (dest == nullptr) return std::optional<PaperFacts>{};
    std::unique_ptr<cups_dinfo_t, CupsDestInfoFree> info(cupsCopyDestInfo(http.get(), dest));
    if (!info) {
      return Error{fmt::format("Error consultando impresora '{}': {}", printer, cups_failure_reason(http.get(), m_limit))};
    }
    cups_size_t size{};
    if (cupsGetDestMediaDefault(http.get(), dest, info.get(), 0, &size) != 1) return std::optional<PaperFacts>{};
    PaperFacts facts;
    facts.media_name = size.media;
    facts.width = size.width;
    facts.length = size.length;
    facts.margin_left = size.left;
    facts.margin_right = size.right;
    facts.margin_top = size.top;
    facts.margin_bottom = size.bottom;
    if (ipp_attribute_t* o = cupsFindDestDefault(http.get(), dest, info.get(), "orientation-requested")) {
      facts.landscape = ippGetInteger(o, 0) == IPP_ORIENT_LANDSCAPE;
    }
    return std::optional<PaperFacts>{std::move(facts)};
  }

 private:
  // Every request to the scheduler is bounded by the watch limit.
  std::unique_ptr<http_t, HttpClose> connect() const {
    const int wait_ms = static_cast<int>(std::max<std::int64_t>(m_limit.count(), 1));
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(m_server.empty() ? cupsServer() : m_server.c_str(),
                                                         ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                                         wait_ms, nullptr));
    if (http) httpSetTimeout(http.get(), m_limit.count() / 1000.0, cups_give_up, nullptr);
    return http;
  }

  // CUPS finds queues without regard to case: the name is compared here.
  static cups_dest_t* exact_dest(CupsDests& list, std::string_view printer) {
    cups_dest_t* dest = nullptr;
    for (int i = 0; i < list.count; ++i) {
      cups_dest_t& d = list.dests[i];
      if (d.instance == nullptr && printer == d.name) dest = &d;
    }
    return dest;
  }

  // Empty when the whole document was handed over, else the failed step.
  struct QueueLookup {
    std::unique_ptr<http_t, HttpClose> http;
    CupsDests list;
    cups_dest_t* dest = nullptr;  // null when no queue has the name
    bool stopped = false;
    std::string failed_step;      // empty unless the scheduler failed
  };

  // Every exchange of the connection ends at `limit`.
  QueueLookup find_queue(std::string_view printer, std::chrono::milliseconds limit) const {
    QueueLookup q;
    const int wait_ms = static_cast<int>(std::max<std::int64_t>(limit.count(), 1));
    q.http.reset(httpConnect2(m_server.empty() ? cupsServer() : m_server.c_str(), ippPort(), nullptr, AF_UNSPEC,
                              cupsEncryption(), 1, wait_ms, nullptr));
    if (!q.http) {
      q.failed_step = scheduler_unreachable();
      return q;
    }
    httpSetTimeout(q.http.get(), limit.count() / 1000.0, cups_give_up, nullptr);
    q.list.count = cupsGetDests2(q.http.get(), &q.list.dests);
    if (dests_unread(q.http.get(), q.list.count)) {
      q.failed_step = cups_step_failure(q.http.get(), "cupsGetDests2", limit);
      return q;
    }
    // CUPS finds queues without regard to case: the name is compared here.
    for (int i = 0; i < q.list.count; ++i) {
      cups_dest_t& d = q.list.dests[i];
      if (d.instance == nullptr && printer == d.name) q.dest = &d;
    }
    if (q.dest != nullptr) {
      const char* state = cupsGetOption("printer-state", q.dest->num_options, q.dest->options);
      q.stopped = state != nullptr && std::strcmp(state, "5") == 0;
    }
    return q;
  }

  static std::string send_document(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int job_id,
                                   const ChunkRead& read, const char* format, int num_options,
                                   cups_option_t* options, std::chrono::milliseconds limit) {
    if (cupsStartDestDocument(http, dest, info, job_id, std::strcmp(format, CUPS_FORMAT_RAW) == 0 ? "ticket" : "documento", format, num_options, options, 1) !=
        HTTP_STATUS_CONTINUE) {
      return cups_step_failure(http, "cupsStartDestDocument", limit);
    }
    std::vector<char> buffer(kDocumentPiece);
    // One write of an empty buffer would end the chunked body early.
    while (const std::size_t n = read(buffer)) {
      if (cupsWriteRequestData(http, buffer.data(), n) != HTTP_STATUS_CONTINUE) {
        cupsFinishDestDocument(http, dest, info);
        return cups_step_failure(http, "cupsWriteRequestData", limit);
      }
    }
    if (cupsFinishDestDocument(http, dest, info) != IPP_STATUS_OK) {
      return cups_step_failure(http, "cupsFinishDestDocument", limit);
    }
    return {};
  }

  // Creates the job in English: the backend then words the job's printer
  // state in English whatever the machine's language, and those words tell a
  // printer not yet connected (kNotConnected). 0 when refused.
  static int create_job(http_t* http, const cups_dest_t* dest, const char* title) {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ipp_attribute_t* language = ippFindAttribute(request, "attributes-natural-language", IPP_TAG_LANGUAGE);
    if (language != nullptr) ippSetString(request, &language, 0, "en");
    const std::string uri = fmt::format("ipp://localhost/printers/{}", dest->name);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
    const std::string resource = fmt::format("/printers/{}", dest->name);
    std::unique_ptr<ipp_t, IppFree> answer(cupsDoRequest(http, request, resource.c_str()));
    if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return 0;
    ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
    return id != nullptr ? ippGetInteger(id, 0) : 0;
  }

  static std::optional<RawJobFacts> job_facts(http_t* http, int job_id) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = fmt::format("ipp://localhost/jobs/{}", job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kJobAttributes);
    std::unique_ptr<ipp_t, IppFree> answer(cupsDoRequest(http, request, "/"));
    if (!answer) return std::nullopt;
    return job_facts_answer(answer.get());
  }

  // Whether the queue's printer is taking one of the queue's jobs from it now;
  // a job waiting behind that one follows as soon as it is done.
  static bool queue_printing(http_t* http, const cups_dest_t* dest) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    const std::string uri = fmt::format("ipp://localhost/printers/{}", dest->name);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kJobAttributes);
    std::unique_ptr<ipp_t, IppFree> answer(cupsDoRequest(http, request, "/"));
    return answer && jobs_answer_printing(answer.get());
  }

  // Until the limit, the job is watched to its end, so a refusal shows. At the
  // limit a job the printer is taking counts as printed and is left to finish
  // (a slow printer is still printing it), and so does one waiting behind such
  // a job. A job not started by then is cancelled: a printer that answers late
  // must not print a ticket the cashier has already sent again.
  // Answers job 0 when the job completed, its number when it was left to
  // finish. A job whose printer was seen taking it is answered under way
  // however it ends (its follower tells how), with the failure named unless
  // every byte had gone: the kitchen may have all or part of its ticket on
  // paper.
  Result<RawJob> watch_job(http_t* http, cups_dest_t* dest, int job_id, std::string_view printer,
                           time::TimePoint deadline) {
    bool whole = false;
    bool began = false;
    const auto failed = [&](std::string step) -> Result<RawJob> {
      if (whole) return RawJob{job_id, true, std::nullopt};
      auto failure = print_failure(printer, step);
      if (began) return RawJob{job_id, true, failure.message};
      return failure;
    };
    for (;;) {
      const auto facts = job_facts(http, job_id);
      if (!facts) {
        cupsCancelDestJob(http, dest, job_id);
        return failed(cups_step_failure(http, "el seguimiento del trabajo", m_limit));
      }
      whole = whole || sent_whole(*facts);
      began = began || whole || reached_device(*facts);
      g_raw_job_looks.fetch_add(1, std::memory_order_relaxed);
      switch (facts->state) {
        case IPP_JSTATE_COMPLETED:
          return RawJob{};
        case IPP_JSTATE_ABORTED:
          return failed("CUPS abortó el trabajo");
        case IPP_JSTATE_CANCELED:
          return failed("el trabajo fue cancelado");
        case IPP_JSTATE_STOPPED:
          cupsCancelDestJob(http, dest, job_id);
          return failed("la cola de impresión está detenida; el trabajo se canceló");
        case IPP_JSTATE_PENDING:
        case IPP_JSTATE_HELD:
        case IPP_JSTATE_PROCESSING:
          break;
      }
      if (time::now() >= deadline) {
        if (reached_device(*facts)) return RawJob{job_id, true, std::nullopt};
        if (facts->state == IPP_JSTATE_PENDING && queue_printing(http, dest)) return RawJob{job_id, began, std::nullopt};
        cupsCancelDestJob(http, dest, job_id);
        return failed(fmt::format("la impresora no empezó el trabajo en {} ms; el trabajo se canceló",
                                  m_limit.count()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::chrono::milliseconds m_limit;
  std::string m_server;
};

}  // namespace

int for_test_raw_job_looks() { return g_raw_job_looks.load(); }

std::unique_ptr<Printers> make_cups_printers(std::chrono::milliseconds job_watch_limit, std::string server) {
  return std::make_unique<CupsPrinters>(job_watch_limit, std::move(server));
}

}  // namespace mq::platform
