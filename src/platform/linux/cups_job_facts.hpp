// What the scheduler answers about raw jobs (Get-Job-Attributes, Get-Jobs),
// read from its attributes: whether a job's printer is taking it.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>

namespace mq::platform {

// A raw job as the scheduler reports it.
struct RawJobFacts {
  // As the scheduler says it: a number IPP names no state for is kept as
  // it is, never taken for one of the enumeration's.
  int state = IPP_JSTATE_PENDING;
  int impressions = 0;          // a raw queue's backend counts one once it reaches the device
  bool connecting = false;      // the job's printer reasons name connecting-to-device
  std::string printer_message;  // the job's printer message
};

// Whether the printer is taking the job.
bool reached_device(const RawJobFacts& job);

// The socket backend's word, while the job is under way, that its printer
// has been sent every byte: it is waiting for the printer to close, or has
// closed. The scheduler forgets the word once the job ends.
bool sent_whole(const RawJobFacts& job);

// One job's attributes (Get-Job-Attributes); none without a job state.
std::optional<RawJobFacts> job_facts_answer(ipp_t* answer);
// Whether the printer is taking one of the jobs listed (Get-Jobs).
bool jobs_answer_printing(ipp_t* answer);

}  // namespace mq::platform
