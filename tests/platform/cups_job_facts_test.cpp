// The scheduler's answers about raw jobs, read from IPP attributes built
// here: whether the printer is taking a job, including job states IPP names
// none for, which the scheduler may still send.
#include "platform/linux/cups_job_facts.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/cups_library.hpp"

namespace mq::platform {
namespace {

struct IppFree {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

std::unique_ptr<ipp_t, IppFree> job_answer(int state, int impressions) {
  std::unique_ptr<ipp_t, IppFree> answer(ippNew());
  ippAddInteger(answer.get(), IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", state);
  ippAddInteger(answer.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "job-impressions-completed", impressions);
  return answer;
}

TEST(CupsJobFacts, OnlyAProcessingJobIsTakenByItsPrinter) {
  if (!cups_library_missing().empty()) GTEST_SKIP() << cups_library_missing();
  struct Case {
    const char* label;
    int state;
    int impressions;
    bool printing;
  };
  const Case cases[] = {
      {"processing, an impression counted", IPP_JSTATE_PROCESSING, 1, true},
      {"processing, nothing counted nor said", IPP_JSTATE_PROCESSING, 0, false},
      {"pending", IPP_JSTATE_PENDING, 1, false},
      {"a state IPP has no name for", 99, 1, false},
      {"a state below IPP's", 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = job_answer(c.state, c.impressions);
    const auto facts = job_facts_answer(answer.get());
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->state, c.state);
    EXPECT_EQ(reached_device(*facts), c.printing);
    EXPECT_EQ(jobs_answer_printing(answer.get()), c.printing);
  }
}

}  // namespace
}  // namespace mq::platform
