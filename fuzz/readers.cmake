# The sources that read outside input, as the fuzz targets reach them. With
# MQ_FUZZ they form a library of their own that alone carries the fuzzer's
# coverage points: the search is guided by what the readers do, and the rest
# of the program compiles and runs its tests as without the fuzzer.
# A reader added to a target belongs here.
set(MQ_FUZZ_READER_GLOBS
  core/json/decode.cpp core/json/json.cpp core/json/lenient.cpp core/json/member_read.cpp
  core/json/number.cpp core/json/number_text.cpp core/json/text_reader.cpp core/json/writer.cpp
  core/text/*.cpp core/time/rfc3339.cpp core/time/local_stamp.cpp core/zip/*.cpp
  core/money/*.cpp core/quantity/*.cpp
  core/command/binding.cpp core/command/table.cpp core/command/lan_args.cpp shell/page_message.cpp
  commands/lan/attempt_limits.cpp commands/lan/bounded_http.cpp commands/lan/http_body.cpp
  commands/lan/routes.cpp commands/lan/server.cpp commands/lan/sessions.cpp commands/lan/tokens.cpp
  cloud/data_url.cpp cloud/sync_session.cpp
  commands/backup/restore_backup.cpp commands/backup/restore_carry_over.cpp
  commands/cloud_backup/cloud_restore.cpp commands/cloud_backup/package.cpp
  commands/cloud_backup/package_archive.cpp commands/cloud_backup/file_hash.cpp
  commands/cloud_backup/work_folder.cpp
  commands/bootstrap/bootstrap_import.cpp commands/bootstrap/sync_values.cpp
  commands/company/logo_image.cpp commands/company/media_type.cpp commands/company/pkcs12_store.cpp
  commands/company/signature_file.cpp commands/company/signature_certificate.cpp
  commands/company/signature_owner.cpp commands/company/x509_text.cpp
  commands/fiscal_receipts/answer_reading.cpp commands/invoice_recovery/*.cpp
  commands/outbox_push/push_acknowledgement.cpp commands/outbox_push/push_confirmation.cpp
  commands/support_worker/cycle.cpp
  commands/orders_pull/*.cpp commands/pull_delta/*.cpp commands/pull_product_page/*.cpp
  commands/pull_sales_page/*.cpp commands/pull_window_scan/*.cpp
  commands/workshop/plate.cpp escpos/logo.cpp image/*.cpp
  support_keys/*.cpp support_profiles/db_profiles.cpp support_reports/report_store.cpp
  sync_outbox/outbox_batch.cpp sync_outbox/outbox_confirmation.cpp sync_outbox/product_page_check.cpp
  sync_outbox/push_answer.cpp sync_outbox/push_errors.cpp
  updater/minisign.cpp)
set(MQ_FUZZ_READER_SOURCES)
foreach(pattern IN LISTS MQ_FUZZ_READER_GLOBS)
  file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${pattern})
  if(NOT matched)
    message(FATAL_ERROR "fuzz/readers.cmake: nothing matches src/${pattern}")
  endif()
  list(APPEND MQ_FUZZ_READER_SOURCES ${matched})
endforeach()
list(REMOVE_DUPLICATES MQ_FUZZ_READER_SOURCES)
