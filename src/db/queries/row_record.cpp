/*
 * Words the errors for a statement whose columns and record fields do not pair one to one.
 * RecordColumns::of returns them before reading any value, so the fault lies in the SELECT list,
 * whatever the rows hold.
 */
#include "db/queries/row_record.hpp"

#include <fmt/format.h>

namespace mq::db::row_detail {

Error missing_column_error(std::string_view record, std::string_view key) {
  return Error{fmt::format("La consulta no trae la columna `{}` del registro {}", key, record), ErrorKind::Database};
}

Error unknown_column_error(std::string_view record, std::string_view column) {
  return Error{fmt::format("La columna `{}` de la consulta no es un campo del registro {}", column, record),
               ErrorKind::Database};
}

Error repeated_column_error(std::string_view record, std::string_view column) {
  return Error{fmt::format("La columna `{}` aparece dos veces en la consulta del registro {}", column, record),
               ErrorKind::Database};
}

}  // namespace mq::db::row_detail
