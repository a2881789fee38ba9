#include "platform/linux/cups_job_facts.hpp"

#include <cstring>
#include <string_view>

namespace mq::platform {
namespace {

// What the backends of CUPS (the socket one above all) give as a job's
// printer message while their printer has not connected: looking it up, then
// trying it again and again. Nothing said yet counts as not connected too.
// The job asks for English (create_job), so these read the same on every
// machine whatever its language.
constexpr std::string_view kNotConnected[] = {
    "",
    "Connecting to printer.",
    "Looking for printer.",
    "Unable to locate printer.",
    "The printer may not exist or is unavailable at this time.",
    "The printer is unreachable at this time.",
    "The printer is not responding.",
    "The printer is in use.",
    "The printer is busy.",
    "The printer is not connected.",
    "Waiting for printer to become available.",
    "Unable to contact printer, queuing on next printer in class.",
};

}  // namespace

// Whether the printer is taking the job: a raw queue's backend counts the
// job's impression once it reaches the device; through a driver's filter no
// impression is counted, so there the backend's word that it connected
// decides. A job whose printer has not connected is still waiting for it (a
// socket printer that does not answer), whatever the queue's kind.
bool reached_device(const RawJobFacts& job) {
  if (job.state != IPP_JSTATE_PROCESSING) return false;
  if (job.impressions > 0) return true;
  if (job.connecting) return false;
  for (std::string_view waiting : kNotConnected) {
    if (job.printer_message == waiting) return false;
  }
  return true;
}

bool sent_whole(const RawJobFacts& job) {
  return job.state == IPP_JSTATE_PROCESSING &&
         (job.printer_message == "Waiting for printer to finish." || job.printer_message == "Print file sent.");
}

namespace {

// Reads one job's group of attributes, from `first` up to the group's end;
// answers the separator after it, or null at the end of the answer.
ipp_attribute_t* read_job_facts(ipp_t* answer, ipp_attribute_t* first, RawJobFacts& facts) {
  ipp_attribute_t* a = first;
  for (; a != nullptr && ippGetName(a) != nullptr; a = ippNextAttribute(answer)) {
    const char* name = ippGetName(a);
    if (std::strcmp(name, "job-state") == 0) {
      facts.state = ippGetInteger(a, 0);
    } else if (std::strcmp(name, "job-impressions-completed") == 0) {
      facts.impressions = ippGetInteger(a, 0);
    } else if (std::strcmp(name, "job-printer-state-message") == 0) {
      const char* text = ippGetString(a, 0, nullptr);
      facts.printer_message = text != nullptr ? text : "";
    } else if (std::strcmp(name, "job-printer-state-reasons") == 0) {
      for (int i = 0; i < ippGetCount(a); ++i) {
        const char* reason = ippGetString(a, i, nullptr);
        if (reason != nullptr && std::strncmp(reason, "connecting-to-device", 20) == 0) facts.connecting = true;
      }
    }
  }
  return a;
}

}  // namespace

std::optional<RawJobFacts> job_facts_answer(ipp_t* answer) {
  if (ippFindAttribute(answer, "job-state", IPP_TAG_ENUM) == nullptr) return std::nullopt;
  RawJobFacts facts;
  for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
    if (ippGetName(a) == nullptr) continue;
    a = read_job_facts(answer, a, facts);
    if (a == nullptr) break;
  }
  return facts;
}

bool jobs_answer_printing(ipp_t* answer) {
  // Jobs come one after another, each its own group of attributes.
  for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
    if (ippGetName(a) == nullptr) continue;
    RawJobFacts job;
    a = read_job_facts(answer, a, job);
    if (reached_device(job)) return true;
    if (a == nullptr) break;
  }
  return false;
}

}  // namespace mq::platform
