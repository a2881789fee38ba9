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
  commands/company/auth/attempt_limits.cpp commands/lan/lan/http_body.cpp
  commands/lan/lan/routes.cpp commands/lan/lan/server.cpp commands/lan/lan/sessions.cpp commands/lan/lan/tokens.cpp
  commands/lan/lan/rpc_answer.cpp commands/lan/lan/server_address.cpp commands/lan/lan/discovery_datagram.cpp
  cloud/data_url.cpp cloud/failure_text.cpp cloud/sync_session.cpp commands/company/auth/sign_in_answer.cpp
  commands/company/users/confirmations.cpp commands/company/company/company_info.cpp
  announcement_cache/*.cpp platform/linux/cups_job_facts.cpp commands/restaurant/print_station/station_answer.cpp
  commands/support/backup/restore_backup.cpp commands/support/backup/restore_carry_over.cpp
  commands/support/backup/database_file_check.cpp device_identity/*.cpp
  commands/fiscal/sale_documents/annul_invoice.cpp commands/fiscal/retentions/tax_codes.cpp
  commands/restaurant/print_station/realtime_context.cpp commands/fiscal/client_lookup/consult_identification.cpp
  commands/support/cloud_backup/cloud_restore.cpp commands/support/cloud_backup/package.cpp
  commands/support/cloud_backup/package_archive.cpp core/crypto/sha256_file.cpp
  commands/support/cloud_backup/work_folder.cpp
  commands/company/bootstrap/bootstrap_import.cpp commands/company/bootstrap/sync_values.cpp
  commands/company/company/logo_image.cpp commands/company/company/media_type.cpp commands/company/company/pkcs12_store.cpp
  commands/company/company/signature_file.cpp commands/company/company/signature_certificate.cpp
  commands/company/company/signature_owner.cpp commands/company/company/x509_text.cpp
  commands/fiscal/fiscal_receipts/answer_reading.cpp commands/fiscal/invoice_recovery/*.cpp
  commands/sync/outbox_push/push_acknowledgement.cpp commands/sync/outbox_push/push_confirmation.cpp
  commands/support/support_worker/cycle.cpp
  commands/sync/pull_orders/*.cpp commands/sync/pull_delta/*.cpp commands/sync/pull_product_page/*.cpp
  commands/sync/pull_sales_page/*.cpp commands/sync/pull_window_scan/*.cpp
  commands/selling/workshop/plate.cpp escpos/logo.cpp image/*.cpp
  remote_support/*.cpp database_files/db_profiles.cpp support_data/report_store.cpp
  sync_outbox/outbox_batch.cpp sync_outbox/outbox_confirmation.cpp sync_outbox/product_page_check.cpp
  sync_outbox/push_answer.cpp sync_outbox/push_errors.cpp
  updater/minisign.cpp updater/manifest.cpp
  commands/catalog/scale/frame_reading.cpp commands/fiscal/sale_documents/sri_document_reading.cpp
  commands/selling/workshop/photo_form.cpp platform/linux/machine_id_text.cpp
  commands/fiscal/ruc_adicional/ruc_upload_answer.cpp commands/fiscal/invoice/email_answer.cpp
  commands/sync/sales_channel_handoff/ack_refusal.cpp)
set(MQ_FUZZ_READER_SOURCES)
foreach(pattern IN LISTS MQ_FUZZ_READER_GLOBS)
  file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${pattern})
  if(NOT matched)
    message(FATAL_ERROR "fuzz/readers.cmake: nothing matches src/${pattern}")
  endif()
  list(APPEND MQ_FUZZ_READER_SOURCES ${matched})
endforeach()
list(REMOVE_DUPLICATES MQ_FUZZ_READER_SOURCES)
