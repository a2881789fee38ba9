// The CUPS functions the program (and the tests' private scheduler) call,
// each defined here with the declaration of CUPS's own headers and
// forwarding to the function of the library opened at the first call.
// Without the library each answers its failure value; the printers check
// cups_library_missing() first and answer its text.
#include "platform/linux/cups_library.hpp"

#include <cups/cups.h>

#include "platform/shared_library.hpp"

namespace mq::platform {
namespace {

// A static inside the function is built by the first call, and other threads arriving meanwhile
// wait for it. So nothing about libcups is set up at program start, no order of static
// initialisation matters, and the wrappers below share one object with cups_library_missing().
LazyLibrary& cups_library() {
  static LazyLibrary library("libcups.so.2", "impresión", "libcups2");
  return library;
}

// Fn is a function type, taken with decltype from CUPS's own declaration, so each call through the
// pointer is checked against the header's signature.
template <typename Fn>
Fn* cups_function(const char* name) {
  // The cast itself checks nothing: the name in the string and the function in the decltype must
  // be the same one, and the compiler does not notice if they differ. Change both together when
  // adding a wrapper.
  return reinterpret_cast<Fn*>(cups_library().function(name));
}

}  // namespace

std::string cups_library_missing() { return cups_library().missing_text(); }

}  // namespace mq::platform

using mq::platform::cups_function;

extern "C" {

// The pattern of the wrappers: `real` is looked up once, at the wrapper's first call, and kept for
// the life of the process, a null included. The decltype names the function being defined but does
// not call it, so there is no recursion.
int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  static auto* const real = cups_function<decltype(cupsAddOption)>("cupsAddOption");
  // The real function answers the new number of options. Giving back the number received keeps it
  // in step with the array, which has not been touched: 2 options stay 2.
  return real != nullptr ? real(name, value, num_options, options) : num_options;
}

ipp_status_t cupsCancelDestJob(http_t* http, cups_dest_t* dest, int job_id) {
  static auto* const real = cups_function<decltype(cupsCancelDestJob)>("cupsCancelDestJob");
  return real != nullptr ? real(http, dest, job_id) : IPP_STATUS_ERROR_INTERNAL;
}

cups_dinfo_t* cupsCopyDestInfo(http_t* http, cups_dest_t* dest) {
  static auto* const real = cups_function<decltype(cupsCopyDestInfo)>("cupsCopyDestInfo");
  // The same null the real function gives on failure; cupsFreeDestInfo below then has nothing to
  // free.
  return real != nullptr ? real(http, dest) : nullptr;
}

ipp_status_t cupsCreateDestJob(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int* job_id, const char* title,
                               int num_options, cups_option_t* options) {
  static auto* const real = cups_function<decltype(cupsCreateDestJob)>("cupsCreateDestJob");
  // On this failure *job_id is not written, so the status has to be looked at before the number.
  return real != nullptr ? real(http, dest, info, job_id, title, num_options, options) : IPP_STATUS_ERROR_INTERNAL;
}

ipp_t* cupsDoRequest(http_t* http, ipp_t* request, const char* resource) {
  static auto* const real = cups_function<decltype(cupsDoRequest)>("cupsDoRequest");
  // The real function frees the request it sends. Without the library there is none to free, since
  // ippNewRequest has answered null as well.
  return real != nullptr ? real(http, request, resource) : nullptr;
}

http_encryption_t cupsEncryption(void) {
  static auto* const real = cups_function<decltype(cupsEncryption)>("cupsEncryption");
  // This type has no value for failure, so the answer is the library's usual default.
  return real != nullptr ? real() : HTTP_ENCRYPTION_IF_REQUESTED;
}

ipp_attribute_t* cupsFindDestDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, const char* option) {
  static auto* const real = cups_function<decltype(cupsFindDestDefault)>("cupsFindDestDefault");
  // Null is also the real answer for an option without a default, so it does not by itself tell
  // that the library is missing.
  return real != nullptr ? real(http, dest, dinfo, option) : nullptr;
}

ipp_status_t cupsFinishDestDocument(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  static auto* const real = cups_function<decltype(cupsFinishDestDocument)>("cupsFinishDestDocument");
  return real != nullptr ? real(http, dest, info) : IPP_STATUS_ERROR_INTERNAL;
}

void cupsFreeDestInfo(cups_dinfo_t* dinfo) {
  static auto* const real = cups_function<decltype(cupsFreeDestInfo)>("cupsFreeDestInfo");
  // The functions that free or close have no answer to give: without the library nothing was
  // allocated, and skipping the call leaks nothing.
  if (real != nullptr) real(dinfo);
}

void cupsFreeDests(int num_dests, cups_dest_t* dests) {
  static auto* const real = cups_function<decltype(cupsFreeDests)>("cupsFreeDests");
  if (real != nullptr) real(num_dests, dests);
}

void cupsFreeOptions(int num_options, cups_option_t* options) {
  static auto* const real = cups_function<decltype(cupsFreeOptions)>("cupsFreeOptions");
  if (real != nullptr) real(num_options, options);
}

int cupsGetDestMediaDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, unsigned flags, cups_size_t* size) {
  static auto* const real = cups_function<decltype(cupsGetDestMediaDefault)>("cupsGetDestMediaDefault");
  // The real function answers 1 on success. With 0, *size has not been filled in.
  return real != nullptr ? real(http, dest, dinfo, flags, size) : 0;
}

int cupsGetDests2(http_t* http, cups_dest_t** dests) {
  static auto* const real = cups_function<decltype(cupsGetDests2)>("cupsGetDests2");
  // No printers, and *dests is not written: a caller that goes on to use the pointer must have set
  // it beforehand. A machine with no printers gives 0 too; cups_library_missing() tells the two
  // apart.
  return real != nullptr ? real(http, dests) : 0;
}

const char* cupsGetOption(const char* name, int num_options, cups_option_t* options) {
  static auto* const real = cups_function<decltype(cupsGetOption)>("cupsGetOption");
  return real != nullptr ? real(name, num_options, options) : nullptr;
}

ipp_status_t cupsLastError(void) {
  static auto* const real = cups_function<decltype(cupsLastError)>("cupsLastError");
  // Agrees with the error status the job wrappers answer, so asking for the last error after one
  // of them gives the same result.
  return real != nullptr ? real() : IPP_STATUS_ERROR_INTERNAL;
}

const char* cupsLastErrorString(void) {
  static auto* const real = cups_function<decltype(cupsLastErrorString)>("cupsLastErrorString");
  // May be null, so it must be checked before a std::string is made from it.
  return real != nullptr ? real() : nullptr;
}

const char* cupsServer(void) {
  static auto* const real = cups_function<decltype(cupsServer)>("cupsServer");
  return real != nullptr ? real() : "localhost";
}

http_status_t cupsStartDestDocument(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int job_id,
                                    const char* docname, const char* format, int num_options, cups_option_t* options,
                                    int last_document) {
  static auto* const real = cups_function<decltype(cupsStartDestDocument)>("cupsStartDestDocument");
  // The real function answers HTTP_STATUS_CONTINUE when data may follow; this value differs from
  // it, so no document data should be sent after it.
  return real != nullptr ? real(http, dest, info, job_id, docname, format, num_options, options, last_document)
                         : HTTP_STATUS_ERROR;
}

const char* cupsUser(void) {
  static auto* const real = cups_function<decltype(cupsUser)>("cupsUser");
  return real != nullptr ? real() : "";
}

http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  static auto* const real = cups_function<decltype(cupsWriteRequestData)>("cupsWriteRequestData");
  return real != nullptr ? real(http, buffer, length) : HTTP_STATUS_ERROR;
}

void httpClose(http_t* http) {
  static auto* const real = cups_function<decltype(httpClose)>("httpClose");
  if (real != nullptr) real(http);
}

http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption,
                     int blocking, int msec, int* cancel) {
  static auto* const real = cups_function<decltype(httpConnect2)>("httpConnect2");
  // In CUPS a null http_t* also stands for the default connection (CUPS_HTTP_DEFAULT). A null from
  // here has to be handled as a failed connection and not passed on to other calls.
  return real != nullptr ? real(host, port, addrlist, family, encryption, blocking, msec, cancel) : nullptr;
}

int httpError(http_t* http) {
  static auto* const real = cups_function<decltype(httpError)>("httpError");
  // Zero means that no error is recorded; it is no proof that a transfer took place.
  return real != nullptr ? real(http) : 0;
}

void httpSetTimeout(http_t* http, double timeout, http_timeout_cb_t cb, void* user_data) {
  static auto* const real = cups_function<decltype(httpSetTimeout)>("httpSetTimeout");
  if (real != nullptr) real(http, timeout, cb, user_data);
}

ipp_attribute_t* ippAddInteger(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int value) {
  static auto* const real = cups_function<decltype(ippAddInteger)>("ippAddInteger");
  return real != nullptr ? real(ipp, group, value_tag, name, value) : nullptr;
}

ipp_attribute_t* ippAddString(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, const char* language,
                              const char* value) {
  static auto* const real = cups_function<decltype(ippAddString)>("ippAddString");
  return real != nullptr ? real(ipp, group, value_tag, name, language, value) : nullptr;
}

ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int num_values,
                               const char* language, const char* const* values) {
  static auto* const real = cups_function<decltype(ippAddStrings)>("ippAddStrings");
  return real != nullptr ? real(ipp, group, value_tag, name, num_values, language, values) : nullptr;
}

void ippDelete(ipp_t* ipp) {
  static auto* const real = cups_function<decltype(ippDelete)>("ippDelete");
  if (real != nullptr) real(ipp);
}

const char* ippErrorString(ipp_status_t error) {
  static auto* const real = cups_function<decltype(ippErrorString)>("ippErrorString");
  // A literal, so the pointer stays valid and is not null, whatever status was asked about.
  return real != nullptr ? real(error) : "internal-error";
}

ipp_attribute_t* ippFindAttribute(ipp_t* ipp, const char* name, ipp_tag_t value_tag) {
  static auto* const real = cups_function<decltype(ippFindAttribute)>("ippFindAttribute");
  // This null makes job_facts_answer give no facts at all.
  return real != nullptr ? real(ipp, name, value_tag) : nullptr;
}

ipp_attribute_t* ippFirstAttribute(ipp_t* ipp) {
  static auto* const real = cups_function<decltype(ippFirstAttribute)>("ippFirstAttribute");
  // A null here ends the loop over an answer before its first turn, so jobs_answer_printing
  // answers false.
  return real != nullptr ? real(ipp) : nullptr;
}

int ippGetInteger(ipp_attribute_t* attr, int element) {
  static auto* const real = cups_function<decltype(ippGetInteger)>("ippGetInteger");
  // Zero is none of IPP's job states, which begin at 3 (pending), so it cannot pass for a job
  // being processed.
  return real != nullptr ? real(attr, element) : 0;
}

int ippGetCount(ipp_attribute_t* attr) {
  static auto* const real = cups_function<decltype(ippGetCount)>("ippGetCount");
  // With a count of 0 the loop over a job's reasons in read_job_facts does not run.
  return real != nullptr ? real(attr) : 0;
}

const char* ippGetString(ipp_attribute_t* attr, int element, const char** language) {
  static auto* const real = cups_function<decltype(ippGetString)>("ippGetString");
  return real != nullptr ? real(attr, element, language) : nullptr;
}

int ippSetString(ipp_t* ipp, ipp_attribute_t** attr, int element, const char* strvalue) {
  static auto* const real = cups_function<decltype(ippSetString)>("ippSetString");
  return real != nullptr ? real(ipp, attr, element, strvalue) : 0;
}

const char* ippGetName(ipp_attribute_t* attr) {
  static auto* const real = cups_function<decltype(ippGetName)>("ippGetName");
  // Null is also the real answer for a separator between groups, which is how read_job_facts knows
  // where one job ends.
  return real != nullptr ? real(attr) : nullptr;
}

ipp_t* ippNew(void) {
  static auto* const real = cups_function<decltype(ippNew)>("ippNew");
  return real != nullptr ? real() : nullptr;
}

ipp_t* ippNewRequest(ipp_op_t op) {
  static auto* const real = cups_function<decltype(ippNewRequest)>("ippNewRequest");
  return real != nullptr ? real(op) : nullptr;
}

ipp_attribute_t* ippNextAttribute(ipp_t* ipp) {
  static auto* const real = cups_function<decltype(ippNextAttribute)>("ippNextAttribute");
  // The position of the walk is kept inside the ipp_t. That is why read_job_facts, called within a
  // loop over the same answer, moves that loop forward too.
  return real != nullptr ? real(ipp) : nullptr;
}

ipp_state_t ippReadIO(void* src, ipp_iocb_t cb, int blocking, ipp_t* parent, ipp_t* ipp) {
  static auto* const real = cups_function<decltype(ippReadIO)>("ippReadIO");
  // A loop reading until IPP_STATE_DATA must stop on this value as well, or it would not end.
  return real != nullptr ? real(src, cb, blocking, parent, ipp) : IPP_STATE_ERROR;
}

int ippPort(void) {
  static auto* const real = cups_function<decltype(ippPort)>("ippPort");
  // 631 is the port registered for IPP.
  return real != nullptr ? real() : 631;
}

}  // extern "C"
