// Receipt printers by their queue name: the one road by which ESC/POS bytes
// reach a printer, unchanged (a raw job).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::platform {

// A page size in millimetres, sent as a job's media.
struct PageMedia {
  double width_mm = 0;
  double height_mm = 0;
};

// Sizes in hundredths of a millimetre, as IPP gives them.
struct PaperFacts {
  std::string media_name;
  std::int32_t width = 0;
  std::int32_t length = 0;
  std::int32_t margin_left = 0;
  std::int32_t margin_right = 0;
  std::int32_t margin_top = 0;
  std::int32_t margin_bottom = 0;
  bool landscape = false;
};

class Printers {
 public:
  virtual ~Printers() = default;
  // Sends the bytes as one raw job to the printer whose name is exactly
  // `printer` (case and spaces count) and waits, at most the watch limit
  // (measured on time::now(), so a test moves it), until the job is
  // completed. A job the printer is taking by then counts as printed and is
  // left to finish (a slow printer), as is one queued behind such a job; a
  // job whose printer has not connected by then (through a driver's filter
  // or not) is cancelled, so a printer that answers late never prints a
  // ticket the cashier already sent again. Errors: "Impresora
  // no encontrada: '{}'" and "Error al imprimir en '{}': …" naming the failed
  // step; a scheduler that does not answer within the limit is named so.
  virtual Result<void> print_raw_bytes(std::string_view printer, std::span<const std::uint8_t> data) = 0;

  // A job answered printed while still under way: its number at the
  // scheduler (0 when it had completed, or for a printer that keeps no job
  // numbers), and whether its printer had begun to take it (all or part of
  // the ticket may be on paper).
  struct RawJob {
    int job_id = 0;
    bool began_sending = false;
    // A job that ended otherwise after its printer had begun to take it but
    // before it had every byte: why, for print_raw_bytes to refuse.
    std::optional<std::string> failure;
  };
  // The same as print_raw_bytes, answering the job when it was answered
  // printed while still under way (a slow printer taking it). Such a job may
  // still end otherwise: raw_job_end tells. A job that ends otherwise, or is
  // cancelled at the limit, after its printer had begun to take it is
  // answered so too, its number kept: the ticket may be on paper, whole or
  // in part.
  virtual Result<RawJob> print_raw_job(std::string_view printer, std::span<const std::uint8_t> data) {
    auto printed = print_raw_bytes(printer, data);
    if (!printed.ok()) return std::move(printed).error();
    return RawJob{};
  }

  enum class JobEnd { Unfinished, Completed, Failed };
  struct JobState {
    JobEnd end = JobEnd::Completed;
    bool began_sending = false;  // the printer was seen taking it
  };
  // How a job print_raw_job answered with its number stands: Failed once the
  // scheduler aborted or cancelled it, Completed once it completed or the
  // scheduler no longer knows it, Unfinished before; and whether the
  // scheduler says now that its printer is taking it or was sent every byte
  // (it forgets it once the job ends). Errors: the scheduler unreachable or not answering
  // ("Error al consultar el trabajo {}: …").
  virtual Result<JobState> raw_job_end(int job_id) {
    (void)job_id;
    return JobState{};
  }

  // Sends the PDF file as one job in PDF format to the queue named exactly
  // `printer`, with the page size as its media when given. Done once CUPS has
  // taken the whole job; the submission ends at `limit`. Errors: "La
  // impresora A4 no está disponible (estado 1)" when there is no such queue
  // or it is stopped, "El sistema de impresión rechazó la impresión A4: " + the failed step.
  virtual Result<void> print_pdf_file(std::string_view printer, const std::filesystem::path& pdf,
                                      std::optional<PageMedia> media, std::chrono::milliseconds limit) = 0;

  // The queue names, in the scheduler's order; none is an empty list. An
  // unreachable scheduler, or one that does not answer within the watch
  // limit: "Error al listar impresoras: …".
  virtual Result<std::vector<std::string>> list_printers() = 0;

  // The default paper of the queue named exactly `printer`; nullopt when no
  // queue has that name or it reports no default paper (a raw queue).
  // Errors: "Error al consultar configuracion de impresora: …" (scheduler
  // unreachable), "Error consultando impresora '{}': …" (the query failed).
  virtual Result<std::optional<PaperFacts>> paper_facts(std::string_view printer) = 0;
};

inline constexpr std::chrono::milliseconds kDefaultJobWatchLimit{5000};

// The CUPS scheduler of this machine (CUPS_SERVER), or the one at `server`
// (a host or a Unix socket path) when given.
// How many times the print server has been asked, while a raw job was
// watched, how the job stands: a test waits for one more look.
int for_test_raw_job_looks();

std::unique_ptr<Printers> make_cups_printers(std::chrono::milliseconds job_watch_limit = kDefaultJobWatchLimit,
                                             std::string server = {});

// The printers of this machine, a managed state: CUPS unless a test puts
// another (a fake, or CUPS with a shorter watch limit) in its place. The
// receipts and the A4 documents send through the same one.
class PrinterPort {
 public:
  PrinterPort() : m_printers(make_cups_printers()) {}
  Printers& printers() {
    std::lock_guard lock(m_mutex);
    return *m_printers;
  }
  void for_test_use(std::unique_ptr<Printers> printers) {
    std::lock_guard lock(m_mutex);
    m_printers = std::move(printers);
  }

 private:
  std::mutex m_mutex;
  std::unique_ptr<Printers> m_printers;
};

}  // namespace mq::platform
